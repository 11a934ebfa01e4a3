"""Reading a network's state from its snapshot.

A snapshot (docs/snapshot-format.md) holds every parameter, the staged input
and every neuron, written by one library call while the network is locked.
Reading the state from it gives all the neurons at once, in one crossing into
the library, and a consistent picture even while other threads change the
network. The bytes come straight from SaveNet, so only the layout is read:
that of the version this library writes.
"""

from __future__ import annotations

import struct
from typing import Any, List, NamedTuple, Tuple

from . import codes
from .errors import KovaError

#: The layout's version the package reads.
VERSION = 2
_HEADER = struct.Struct("<4sIIidddidii")
#: Bytes before the staged input: the header, the last time stamp and the
#: neuron count.
HEADER_SIZE = _HEADER.size


class Parameters(NamedTuple):
    """The four values CreateNet was given, as the snapshot holds them."""

    overlap: float
    threshold: float
    weak_limit: float
    max_age: int


def _fields(data: Any) -> Tuple[Any, ...]:
    fields = _HEADER.unpack_from(data)
    if fields[1] != VERSION:
        raise KovaError(
            codes.NEWER_VERSION,
            f"the library writes snapshots of version {fields[1]}; this package reads {VERSION}",
        )
    return fields


def parameters(data: Any) -> Tuple[int, Parameters, int]:
    """The input size, the parameters and the last time stamp of a snapshot."""
    _, _, _, size, overlap, threshold, weak_limit, max_age, _, last, _ = _fields(data)
    return size, Parameters(overlap, threshold, weak_limit, max_age), last


class State:
    """The staged input and the neurons of a snapshot, field by field: each
    a NumPy array when numpy (the module) is given, else a list."""

    def __init__(self, data: Any, numpy: Any) -> None:
        fields = _fields(data)
        size, count = fields[3], fields[10]
        self.input_size: int = size
        self.count: int = count
        if numpy is not None:
            self._read_arrays(numpy, data, size, count)
        else:
            self._read_lists(data, size, count)

    def _read_arrays(self, numpy: Any, data: Any, size: int, count: int) -> None:
        staged = numpy.frombuffer(data, "<f8", size, HEADER_SIZE)
        neuron = numpy.dtype(
            [("born", "<i4"), ("mu", "<f8", (size,)), ("sigma2", "<f8"), ("a", "<i4"), ("w", "<f8")]
        )
        neurons = numpy.frombuffer(data, neuron, count, HEADER_SIZE + 8 * size)
        native = {"born": "i4", "mu": "f8", "sigma2": "f8", "a": "i4", "w": "f8"}
        self.staged = staged.astype("f8")
        self.births, self.centres, self.widths, self.hits, self.weights = (
            neurons[name].astype(dtype) for name, dtype in native.items()
        )
        self.centres = self.centres.reshape(count, size)

    def _read_lists(self, data: Any, size: int, count: int) -> None:
        staged = struct.unpack_from(f"<{size}d", data, HEADER_SIZE)
        layout = struct.Struct(f"<i{size}ddid")
        first = HEADER_SIZE + 8 * size
        rows = [layout.unpack_from(data, first + n * layout.size) for n in range(count)]
        self.staged = list(staged)
        self.births = [row[0] for row in rows]
        self.centres = [list(row[1 : size + 1]) for row in rows]
        self.widths = [row[size + 1] for row in rows]
        self.hits = [row[size + 2] for row in rows]
        self.weights = [row[size + 3] for row in rows]


def as_list(values: Any) -> List[Any]:
    """Values of a State as a list of Python numbers (rows as lists)."""
    return values if isinstance(values, list) else values.tolist()
