"""Conversion between Python values and the library's argument types.

ctypes would silently wrap an integer beyond 32 bits and the library reads
InputSize doubles from whatever address it is given, so both are checked
here. NumPy is used when the caller already uses it; the package never needs
it otherwise.
"""

from __future__ import annotations

import ctypes
import operator
import sys
from typing import TYPE_CHECKING, Any, Iterable, List, Sequence, Union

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


def as_vector(x: VectorLike, size: int) -> "ctypes.Array[ctypes.c_double]":
    """A vector argument as exactly `size` doubles.

    A shorter vector would make the library read past its end; a longer one
    is almost certainly a mistake, so both are refused.
    """
    numpy = sys.modules.get("numpy")
    if numpy is not None and isinstance(x, numpy.ndarray) and x.dtype.kind in "biuf":
        if x.ndim != 1:
            raise KovaArgumentError(
                codes.BAD_ARGUMENT,
                f"x must be one-dimensional, not of shape {x.shape}",
            )
        _check_length(len(x), size)
        data = numpy.ascontiguousarray(x, dtype=numpy.float64)
        return (ctypes.c_double * size).from_buffer_copy(data)
    values = x if isinstance(x, Sequence) else tuple(x)
    _check_length(len(values), size)
    coordinates = [as_double(v, f"x[{k}]") for k, v in enumerate(values)]
    return (ctypes.c_double * size)(*coordinates)


def _check_length(length: int, size: int) -> None:
    if length != size:
        raise KovaArgumentError(
            codes.BAD_ARGUMENT,
            f"x must have {size} coordinates, the network's input size, not {length}",
        )


def as_list_or_array(values: Iterable[Any], as_array: bool, dtype: str) -> Values:
    """Values read back from the library, as a list or a NumPy array."""
    if not as_array:
        return list(values)
    try:
        import numpy
    except ImportError:
        raise ImportError("as_array=True needs NumPy, which is not installed") from None
    return numpy.array(list(values), dtype=dtype)


def rows_as_list_or_array(rows: List[List[float]], width: int, as_array: bool) -> Rows:
    """A table read back row by row, as a list of lists or an (n, width)
    NumPy array (also when it has no rows)."""
    if not as_array:
        return rows
    return as_list_or_array(rows, True, "float64").reshape(len(rows), width)
