"""Exceptions raised for the codes the library returns.

Every exception the package raises for a refused or failed call is a
KovaError carrying the library's result code as ``.code``. Refused arguments
are also ValueError, bad neuron indices also IndexError and exhausted memory
also MemoryError, so callers can catch them the way Python usually does.
"""


class KovaError(Exception):
    """A call that the library refused or could not carry out."""

    def __init__(self, code: int, message: str) -> None:
        super().__init__(message)
        #: The library's result code (see kova.codes).
        self.code = code


class KovaArgumentError(KovaError, ValueError):
    """An argument the library (or the package, on its behalf) refuses."""


class KovaIndexError(KovaArgumentError, IndexError):
    """A neuron index outside the network's neurons."""


class KovaMemoryError(KovaError, MemoryError):
    """The library ran out of memory; the network is unchanged."""
