"""The package's version: that of the library it is made for, as kova.h
gives it in KOVA_VERSION_MAJOR, _MINOR and _PATCH."""

__version__ = "1.2.0"
