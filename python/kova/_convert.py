"""Conversion between Python values and the library's argument types.

ctypes would silently wrap an integer beyond 32 bits and the library reads
InputSize doubles from whatever address it is given, so both are checked
here. NumPy is used when it is installed: arrays are accepted without a copy
where the library can read them as they are, and batches answer with arrays.
The package works without it, with lists. A pandas DataFrame or Series is
taken as its values, and a masked array only when no value is masked.
"""

from __future__ import annotations

import ctypes
import importlib
import math
import operator
import sys
from typing import TYPE_CHECKING, Any, List, Mapping, Optional, Sequence, Union

from . import codes
from .errors import KovaArgumentError

if TYPE_CHECKING:
    import numpy

#: What an input vector may be: any sequence of numbers, or a NumPy array.
VectorLike = Union[Sequence[float], "numpy.ndarray"]
#: Values read back: a list, or a NumPy array when asked for.
Values = Union[List[Any], "numpy.ndarray"]
#: A table read back: a list of rows, or a two-dimensional NumPy array.
Rows = Union[List[List[float]], "numpy.ndarray"]
#: Rows given to a batch: a sequence of vectors, or an (n, input_size) array.
RowsLike = Union[Sequence[VectorLike], "numpy.ndarray"]
#: Integers given per row: any sequence of integers, or a NumPy array.
IntsLike = Union[Sequence[int], "numpy.ndarray"]

# Iterables that are not vectors: text and bytes would pass as character
# codes, and sets and mappings have no order of coordinates.
_NOT_VECTORS = (str, bytes, bytearray, memoryview, set, frozenset, Mapping)

INT32_MIN = -(2**31)
INT32_MAX = 2**31 - 1


def as_int32(value: Any, name: str) -> int:
    """An integer argument, refused unless it fits a 32-bit signed int."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(
            f"{name} must be an integer, not {type(value).__name__}"
        ) from None
    if not INT32_MIN <= number <= INT32_MAX:
        raise KovaArgumentError(
            codes.BAD_ARGUMENT,
            f"{name} must fit in 32 bits ({INT32_MIN} to {INT32_MAX}), not {number}",
        )
    return number


def as_double(value: Any, name: str) -> float:
    """A floating-point argument: any real number, but not text."""
    if isinstance(value, (str, bytes, bytearray)):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    try:
        return float(value)
    except TypeError:
        raise TypeError(
            f"{name} must be a number, not {type(value).__name__}"
        ) from None


def loaded(name: str) -> Any:
    """The module of that name if some code of this process has imported it,
    else None; never imports it. An argument can only be, say, a NumPy array
    once NumPy is imported, so this tells without the cost of an import. A
    module another thread is still importing is waited for: it would
    otherwise be seen half made."""
    module = sys.modules.get(name)
    if module is not None and getattr(module.__spec__, "_initializing", False):
        module = importlib.import_module(name)  # waits for that import to end
    return module


def numpy_loaded() -> Any:
    """The numpy module if it has been imported (see loaded), else None."""
    return loaded("numpy")


def unwrapped(x: Any, name: str) -> Any:
    """The values of a pandas DataFrame or Series as an array, and the data
    of a masked array that has no masked value; x itself otherwise. A masked
    value is refused: the library has no notion of a missing coordinate."""
    pandas = loaded("pandas")
    if pandas is not None and isinstance(x, (pandas.DataFrame, pandas.Series)):
        return x.to_numpy()
    numpy = numpy_loaded()
    if numpy is not None and isinstance(x, numpy.ma.MaskedArray):
        if numpy.ma.is_masked(x):
            raise KovaArgumentError(
                codes.BAD_ARGUMENT,
                f"{name} has masked values; fill them (x.filled(...)) or drop those rows first",
            )
        return numpy.ma.getdata(x)
    return x


def as_vector(x: VectorLike, size: int, name: str = "x") -> "ctypes.Array[ctypes.c_double]":
    """A vector argument as exactly `size` doubles.

    A shorter vector would make the library read past its end; a longer one
    is almost certainly a mistake, so both are refused.
    """
    x = unwrapped(x, name)
    numpy = numpy_loaded()
    if isinstance(x, _NOT_VECTORS):
        raise TypeError(f"{name} must be a sequence of numbers, not {type(x).__name__}")
    if numpy is not None and isinstance(x, numpy.ndarray) and x.dtype.kind in "biuf":
        if x.ndim != 1:
            raise KovaArgumentError(
                codes.BAD_ARGUMENT,
                f"{name} must be one-dimensional, not of shape {x.shape}",
            )
        _check_length(len(x), size, name)
        data = numpy.ascontiguousarray(x, dtype=numpy.float64)
        return (ctypes.c_double * size).from_buffer_copy(data)
    values = x if isinstance(x, Sequence) else tuple(x)
    _check_length(len(values), size, name)
    coordinates = [as_double(v, f"{name}[{k}]") for k, v in enumerate(values)]
    return (ctypes.c_double * size)(*coordinates)


def _check_length(length: int, size: int, name: str = "x") -> None:
    if length != size:
        raise KovaArgumentError(
            codes.BAD_ARGUMENT,
            f"{name} must have {size} coordinates, the network's input size, not {length}",
        )


def numpy_if_installed() -> Any:
    """The numpy module, imported if need be, or None without NumPy."""
    try:
        import numpy
    except ImportError:
        return None
    return numpy


#: The most rows one library call takes: its count is a 32-bit int.
MOST_ROWS = INT32_MAX


def as_table(rows: RowsLike) -> Any:
    """Rows as an array or a sequence of rows, whatever iterable they came
    in, so that they can be counted and sliced."""
    rows = unwrapped(rows, "rows")
    numpy = numpy_loaded()
    if numpy is not None and isinstance(rows, numpy.ndarray):
        return rows
    if isinstance(rows, _NOT_VECTORS):
        raise TypeError(f"rows must be a sequence of rows, not {type(rows).__name__}")
    return rows if isinstance(rows, Sequence) else tuple(rows)


def check_row_count(count: int) -> None:
    if count > MOST_ROWS:
        raise KovaArgumentError(
            codes.BAD_ARGUMENT, f"a batch takes at most {MOST_ROWS} rows, not {count}"
        )


class Batch:
    """The rows of a batch as the library reads them: `count` rows of `size`
    doubles one after the other at `pointer`. The object keeps the storage
    alive for as long as the call needs it. `first` is the index of the
    first row among all the rows given, for messages."""

    def __init__(self, rows: RowsLike, size: int, first: int = 0) -> None:
        self.size = size
        table = as_table(rows)
        numpy = numpy_loaded()
        if numpy is not None and isinstance(table, numpy.ndarray):
            self._keep: Any = _array_rows(numpy, table, size)
            self.count = len(self._keep)
            self.pointer = self._keep.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
            return
        check_row_count(len(table))
        flat: List[float] = []
        for i, row in enumerate(table):
            flat.extend(as_vector(row, size, f"rows[{first + i}]"))
        self._keep = (ctypes.c_double * len(flat))(*flat)
        self.count = len(table)
        self.pointer = ctypes.cast(self._keep, ctypes.POINTER(ctypes.c_double))

    def row(self, i: int) -> List[float]:
        return self.pointer[i * self.size : (i + 1) * self.size]

    def first_not_finite(self) -> Optional[int]:
        """The index of the first row with a coordinate that is not finite."""
        for i in range(self.count):
            if not all(math.isfinite(v) for v in self.row(i)):
                return i
        return None


class Ints:
    """One 32-bit integer per row of a batch, as the library reads them at
    `pointer`."""

    def __init__(self, values: IntsLike, count: int, name: str) -> None:
        values = unwrapped(values, name)
        numpy = numpy_loaded()
        if numpy is not None and isinstance(values, numpy.ndarray):
            self._keep: Any = _array_ints(numpy, values, count, name)
            self.pointer = self._keep.ctypes.data_as(ctypes.POINTER(ctypes.c_int))
        else:
            if isinstance(values, _NOT_VECTORS):
                raise TypeError(f"{name} must be a sequence of integers, not {type(values).__name__}")
            listed = values if isinstance(values, Sequence) else tuple(values)
            _check_count(len(listed), count, name)
            ints = [as_int32(v, f"{name}[{i}]") for i, v in enumerate(listed)]
            self._keep = (ctypes.c_int * max(count, 1))(*ints)
            self.pointer = ctypes.cast(self._keep, ctypes.POINTER(ctypes.c_int))
        self.last = int(self._keep[count - 1]) if count else None

    @classmethod
    def consecutive(cls, first: int, count: int, name: str) -> "Ints":
        """The integers first, first + 1, ..., refused unless all fit in 32 bits."""
        as_int32(first + max(count - 1, 0), f"the last {name}")
        numpy = numpy_loaded()
        if numpy is not None:
            return cls(numpy.arange(first, first + count, dtype=numpy.int32), count, name)
        return cls(range(first, first + count), count, name)


def _check_count(length: int, count: int, name: str) -> None:
    if length != count:
        raise KovaArgumentError(
            codes.BAD_ARGUMENT, f"{name} must have one entry per row, {count}, not {length}"
        )


def _array_ints(numpy: Any, values: Any, count: int, name: str) -> Any:
    if values.dtype.kind not in "iu":
        raise TypeError(f"{name} must hold integers, not {values.dtype}")
    if values.ndim != 1:
        raise KovaArgumentError(
            codes.BAD_ARGUMENT, f"{name} must be one-dimensional, not of shape {values.shape}"
        )
    _check_count(len(values), count, name)
    if count and (values.min() < INT32_MIN or values.max() > INT32_MAX):
        raise KovaArgumentError(
            codes.BAD_ARGUMENT, f"{name} must fit in 32 bits ({INT32_MIN} to {INT32_MAX})"
        )
    return numpy.ascontiguousarray(values, dtype=numpy.int32)


class Results:
    """Room for one double per row, read back as a NumPy array when NumPy is
    installed, else as a list."""

    def __init__(self, count: int) -> None:
        numpy = numpy_if_installed()
        self._array = numpy is not None
        if self._array:
            self._keep: Any = numpy.empty(count, dtype=numpy.float64)
            self.pointer = self._keep.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
        else:
            self._keep = (ctypes.c_double * max(count, 1))()
            self.pointer = ctypes.cast(self._keep, ctypes.POINTER(ctypes.c_double))
        self._count = count

    def first(self) -> Optional[float]:
        return float(self._keep[0]) if self._count else None

    def values(self) -> Values:
        return self._keep if self._array else list(self._keep[: self._count])


def _array_rows(numpy: Any, rows: Any, size: int) -> Any:
    """An (n, size) array as C-contiguous float64, copied only if it is not."""
    if rows.dtype.kind not in "biuf":
        raise TypeError(f"rows must hold numbers, not {rows.dtype}")
    if rows.ndim != 2 or rows.shape[1] != size:
        raise KovaArgumentError(
            codes.BAD_ARGUMENT,
            f"rows must be of shape (n, {size}), {size} the network's input size,"
            f" not {rows.shape}",
        )
    check_row_count(rows.shape[0])
    return numpy.ascontiguousarray(rows, dtype=numpy.float64)
