"""Finding and loading the KOVA shared library, and its entry points.

The library keeps one registry of networks per process, so the package loads
it once. Any number of threads may call it at once: ctypes lets go of the
interpreter lock during a foreign call, so threads working on different
networks run in parallel, and a collected network is destroyed on whichever
thread the collector runs.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from typing import Any, Callable, Dict, List, Mapping, Optional, Tuple, Union

#: Environment variable naming the library file to load.
LIBRARY_ENV = "KOVA_LIBRARY"

#: A key: the address of a host-owned string, compared by address only.
KEY = ctypes.POINTER(ctypes.c_char)
#: A vector: the address of InputSize doubles; also of a batch's rows and
#: results.
VECTOR = ctypes.POINTER(ctypes.c_double)
#: The address of one int per row of a batch.
INTS = ctypes.POINTER(ctypes.c_int)

_int = ctypes.c_int
_double = ctypes.c_double

# Result type and argument types of every entry point, as kova.h declares
# them. NetName's result is read as an address: the characters belong to
# whichever host made the key.
_PROTOTYPES: Dict[str, Tuple[Any, List[Any]]] = {
    "CreateNet": (_double, [KEY, _int, _double, _double, _double, _int]),
    "DestroyNet": (_int, [KEY]),
    "GetNetsNumber": (_int, []),
    "NetName": (ctypes.c_void_p, [_int]),
    "NetNumber": (_int, [KEY]),
    "SizeOfNet": (_int, [KEY]),
    "GetInputVectorSize": (_int, [KEY]),
    "GetSigma2": (_double, [KEY, _int]),
    "GetMuElement": (_double, [KEY, _int, _int]),
    "GetXElement": (_double, [KEY, _int]),
    "GetA": (_int, [KEY, _int]),
    "Getw": (_double, [KEY, _int]),
    "TrainNet": (_double, [KEY, VECTOR, _int, _int]),
    "Shrink": (_int, [KEY]),
    "GetGaussian": (_double, [KEY, _int, _int]),
    "GetPredict": (_double, [KEY, VECTOR, _int]),
    "GetLogPredict": (_int, [KEY, VECTOR, VECTOR]),
    "GetOut": (_double, [KEY]),
    "GetDet": (_double, [KEY]),
    "CW": (_int, [KEY]),
    "WReset": (_int, [KEY]),
    "AEqual": (_int, [KEY]),
    "KillWeaks": (_int, [KEY]),
    "KillOlds": (_int, [KEY, _int]),
    "DeleteNeuron": (_int, [KEY, _int]),
    "SaveNet": (_int, [KEY, ctypes.POINTER(ctypes.c_char), _int]),
    "LoadNet": (_double, [KEY, ctypes.c_char_p, _int]),
    "TrainNetMany": (_int, [KEY, VECTOR, _int, INTS, INTS, VECTOR]),
    "GetPredictMany": (_int, [KEY, VECTOR, _int, VECTOR]),
    "GetLogPredictMany": (_int, [KEY, VECTOR, _int, VECTOR]),
}

ENTRY_POINTS = tuple(_PROTOTYPES)


#: The pointer size of this interpreter, in bits: 32 or 64.
POINTER_BITS = ctypes.sizeof(ctypes.c_void_p) * 8


def library_file_name(platform: str = sys.platform) -> str:
    """The file name the build gives the library on this platform."""
    return "KOVA.dll" if platform == "win32" else "libkova.so.1"


def library_folder(platform: str = sys.platform, pointer_bits: int = POINTER_BITS) -> str:
    """The folder of the package that holds the library: on Windows x86 for
    the 32-bit KOVA.dll and x64 for the 64-bit one, since the two share a
    name and a process loads only its own kind; elsewhere the package's own."""
    if platform != "win32":
        return ""
    return "x64" if pointer_bits == 64 else "x86"


def exported_symbol(entry_point: str, platform: str = sys.platform) -> str:
    """The symbol an entry point is exported under.

    The Windows DLLs export DeleteNeuron under its decorated C++ name for 32
    bits (the 64-bit DLL under MSVC x64's name too); every other entry point,
    everywhere, under its plain name.
    """
    if platform == "win32" and entry_point == "DeleteNeuron":
        return "?DeleteNeuron@@YGHPADH@Z"
    return entry_point


def locate(
    path: Union[str, "os.PathLike[str]", None],
    environ: Mapping[str, str],
    package_dir: str,
    platform: str = sys.platform,
    pointer_bits: int = POINTER_BITS,
) -> str:
    """The file to load: an explicit path, else $KOVA_LIBRARY, else the
    library in the package (see library_folder), else the bare file name for
    the system loader's search path (an installed library)."""
    if path is not None:
        return os.fspath(path)
    if environ.get(LIBRARY_ENV):
        return environ[LIBRARY_ENV]
    name = library_file_name(platform)
    beside = os.path.join(package_dir, library_folder(platform, pointer_bits), name)
    return beside if os.path.exists(beside) else name


class Library:
    """The loaded library: each entry point is an attribute of the same name,
    taking and returning what kova.h declares."""

    def __init__(self, path: str) -> None:
        windows = sys.platform == "win32"
        loader = ctypes.WinDLL if windows else ctypes.CDLL  # type: ignore[attr-defined]
        try:
            handle = loader(path)
        except OSError as error:
            raise OSError(
                f"cannot load the KOVA library {path!r}: {error}. Build it, or"
                f" name the file in {LIBRARY_ENV} or with kova.load(path)"
            ) from error
        for name, (restype, argtypes) in _PROTOTYPES.items():
            symbol = exported_symbol(name)
            try:
                function = handle[symbol]
            except AttributeError:
                raise OSError(f"{path!r} does not export {symbol}") from None
            function.restype = restype
            function.argtypes = argtypes
            setattr(self, name, function)
        self.path = path

    def __getattr__(self, name: str) -> Callable[..., Any]:
        # Only reached for names that are not entry points.
        raise AttributeError(f"the KOVA library has no entry point {name!r}")


_loaded: Optional[Library] = None
_load_lock = threading.Lock()


def load(path: Union[str, "os.PathLike[str]", None] = None) -> Library:
    """Loads the library once per process and returns it.

    The first call decides which file is loaded (see locate); later calls
    return the same library, and naming another file then is an error, since
    networks live in the registry of the library that created them.
    """
    global _loaded
    with _load_lock:
        if _loaded is None:
            package_dir = os.path.dirname(os.path.abspath(__file__))
            _loaded = Library(locate(path, os.environ, package_dir))
        elif path is not None and not _same_file(os.fspath(path), _loaded.path):
            raise RuntimeError(
                f"the KOVA library is already loaded from {_loaded.path!r};"
                " a process uses one"
            )
        return _loaded


def _same_file(a: str, b: str) -> bool:
    try:
        return os.path.samefile(a, b)
    except OSError:
        return a == b
