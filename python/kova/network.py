"""One Python object per network in the library.

A Network owns its key: a string buffer whose address names the network in
every call, kept alive for as long as the network is registered. Each method
makes one or a few entry-point calls and turns a result code into an
exception; the numbers themselves are the library's, unchanged. Each call is
atomic, also when other threads use the same network; a method that makes
several (neuron, centres, widths, ...) may see another thread's calls in
between.
"""

from __future__ import annotations

import ctypes
import weakref
from typing import Any, Callable, List, Mapping, NamedTuple, Optional, Tuple

from . import codes
from ._files import PathLike, write_atomically
from ._convert import (
    Batch,
    Ints,
    IntsLike,
    Results,
    Rows,
    RowsLike,
    Values,
    VectorLike,
    as_double,
    as_int32,
    as_list_or_array,
    as_vector,
    rows_as_list_or_array,
)
from ._library import Library, load
from .errors import KovaArgumentError, KovaError, KovaIndexError, KovaMemoryError

# The failures an entry point can report, by code, each making its exception.
_Failures = Mapping[int, Callable[[], KovaError]]

# Networks of this process by the address of their key, for networks().
_by_key: "weakref.WeakValueDictionary[int, Network]" = weakref.WeakValueDictionary()


class Neuron(NamedTuple):
    """One neuron as read back: its centre, width (Sigma2), hit count (A) and
    weight (w)."""

    centre: Tuple[float, ...]
    width: float
    hits: int
    weight: float


def _out_of_memory() -> KovaError:
    return KovaMemoryError(codes.NO_MEMORY, "the library ran out of memory; nothing changed")


def _no_neurons() -> KovaError:
    return KovaError(codes.NO_NEURONS, "the network has no neurons")


_EMPTY: _Failures = {codes.NO_NEURONS: _no_neurons}


class Network:
    """A network of Gaussian kernels, created in the library on construction
    and destroyed by close(), by leaving a ``with`` block, or when the object
    is collected.

    ``Network(input_size, overlap, threshold, weak_limit, max_age)`` takes
    CreateNet's parameters in its order; ``name`` is the text of the key,
    for messages only (keys are told apart by address).
    """

    def __init__(
        self,
        input_size: int,
        overlap: float,
        threshold: float,
        weak_limit: float,
        max_age: int,
        *,
        name: str = "kova",
    ) -> None:
        if not isinstance(name, str):
            raise TypeError(f"name must be a str, not {type(name).__name__}")
        self._name = name
        self._key: Optional[ctypes.Array[ctypes.c_char]] = None
        lib = load()
        size = as_int32(input_size, "input_size")
        args = (
            as_double(overlap, "overlap"),
            as_double(threshold, "threshold"),
            as_double(weak_limit, "weak_limit"),
            as_int32(max_age, "max_age"),
        )
        key = ctypes.create_string_buffer(name.encode())
        result = lib.CreateNet(key, size, *args)
        self._checked(
            result,
            {
                codes.BAD_INPUT_SIZE: lambda: KovaArgumentError(
                    codes.BAD_INPUT_SIZE,
                    f"input_size must be from 1 to {codes.MAX_INPUTS}, not {size}",
                ),
                codes.BAD_ARGUMENT: lambda: KovaArgumentError(
                    codes.BAD_ARGUMENT,
                    "overlap must lie strictly between 0 and 1, and threshold and weak_limit"
                    " must be numbers (overlap=%r, threshold=%r, weak_limit=%r)" % args[:3],
                ),
                codes.NO_MEMORY: _out_of_memory,
            },
        )
        self._adopt(lib, key, size)

    def _adopt(self, lib: Library, key: "ctypes.Array[ctypes.c_char]", input_size: int) -> None:
        """Takes charge of the network just registered under key."""
        self._lib: Library = lib
        self._key = key
        self._input_size = input_size
        self._clock = 0
        self._destroy = weakref.finalize(self, lib.DestroyNet, key)
        _by_key[ctypes.addressof(key)] = self

    # ---- life ------------------------------------------------------------

    def close(self) -> None:
        """Destroys the network in the library; later calls raise KovaError.
        Closing twice does nothing."""
        if self._key is not None:
            self._destroy()
            self._key = None

    @property
    def closed(self) -> bool:
        return self._key is None

    def __enter__(self) -> "Network":
        return self

    def __exit__(self, *exc_info: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        # Never raises: it is what debuggers and error messages show, also of
        # a network half made, closed or destroyed behind the object's back.
        name = getattr(self, "_name", "?")
        if getattr(self, "_key", None) is None:
            return f"<kova.Network {name!r}, closed>"
        try:
            neurons = f"{len(self)} neurons"
        except KovaError:
            neurons = "no longer registered"
        return f"<kova.Network {name!r}, input size {self._input_size}, {neurons}>"

    # ---- registry and inspection ----------------------------------------

    @property
    def name(self) -> str:
        """The text of the network's key."""
        return self._name

    @property
    def input_size(self) -> int:
        """The number of coordinates of an input vector (GetInputVectorSize)."""
        return self._checked(self._lib.GetInputVectorSize(self._open_key()))

    @property
    def index(self) -> int:
        """The network's position in the library's registry (NetNumber)."""
        index = self._lib.NetNumber(self._open_key())
        return self._checked(index, {codes.NOT_FOUND: self._unregistered})

    @property
    def clock(self) -> int:
        """The last time stamp this object trained with; 0 before any."""
        return self._clock

    def __len__(self) -> int:
        """The number of neurons (SizeOfNet)."""
        return self._checked(self._lib.SizeOfNet(self._open_key()))

    def neuron(self, i: int) -> Neuron:
        """Neuron i, read back field by field; as in Python indexing, -1 is
        the last neuron, -2 the one before it, and so on."""
        key = self._open_key()
        given = as_int32(i, "i")
        i = given + len(self) if given < 0 else given
        width = self._checked(self._lib.GetSigma2(key, i), self._bad_index(given))
        centre = tuple(self._lib.GetMuElement(key, i, k) for k in range(self._input_size))
        hits = self._checked(self._lib.GetA(key, i))
        weight = self._checked(self._lib.Getw(key, i))
        return Neuron(centre, width, hits, weight)

    def centres(self, *, as_array: bool = False) -> Rows:
        """Every centre, one row per neuron (GetMuElement)."""
        key = self._open_key()
        rows = [
            [self._lib.GetMuElement(key, i, k) for k in range(self._input_size)]
            for i in range(len(self))
        ]
        return rows_as_list_or_array(rows, self._input_size, as_array)

    def widths(self, *, as_array: bool = False) -> Values:
        """Every neuron's width Sigma2 (GetSigma2)."""
        return self._per_neuron(self._lib.GetSigma2, as_array, "float64")

    def hits(self, *, as_array: bool = False) -> Values:
        """Every neuron's hit count A (GetA)."""
        return self._per_neuron(self._lib.GetA, as_array, "int32")

    def weights(self, *, as_array: bool = False) -> Values:
        """Every neuron's weight w as compute_weights last set it (Getw)."""
        return self._per_neuron(self._lib.Getw, as_array, "float64")

    def staged_input(self, *, as_array: bool = False) -> Values:
        """The staged input X: the last vector given to train or predict, or
        the centre gaussian staged (GetXElement)."""
        key = self._open_key()
        values = [self._lib.GetXElement(key, k) for k in range(self._input_size)]
        return as_list_or_array(values, as_array, "float64")

    # ---- training and activation ----------------------------------------

    def train(self, x: VectorLike, value: int = 0, t: Optional[int] = None) -> float:
        """One training step at time stamp t (TrainNet).

        t defaults to one past this object's clock, the last time stamp it
        trained with, so plain calls number the inputs 1, 2, 3... Returns a
        whole number: for an absorbed input the winning activation truncated
        (0.0, or 1.0 on the winner's centre), for a grown neuron its width
        truncated. Refuses coordinates that are not finite.
        """
        key = self._open_key()
        stamp = as_int32(self._clock + 1 if t is None else t, "t")
        vector = as_vector(x, self._input_size)
        result = self._lib.TrainNet(key, vector, as_int32(value, "value"), stamp)
        self._checked(
            result,
            {
                codes.BAD_ARGUMENT: lambda: KovaArgumentError(
                    codes.BAD_ARGUMENT, f"x must hold finite numbers, not {list(vector)}"
                ),
                codes.NO_MEMORY: _out_of_memory,
            },
        )
        self._clock = stamp
        return result

    def train_many(
        self,
        rows: RowsLike,
        values: Optional[IntsLike] = None,
        t: Optional[IntsLike] = None,
    ) -> Values:
        """Trains on every row in order, in one library call (TrainNetMany):
        the same as train(rows[i], values[i], t[i]) for each row, bit for bit.

        rows is an (n, input_size) NumPy array (a C-contiguous float64 one is
        read without a copy) or a sequence of vectors; values and t are
        sequences of n integers. values defaults to 0 for every row, t to
        consecutive time stamps from one past the clock. Returns each row's
        result, as train returns it: a NumPy array when NumPy is installed,
        else a list. A row with a coordinate that is not finite refuses the
        whole batch, and so does running out of memory: nothing is changed.
        """
        key = self._open_key()
        batch = Batch(rows, self._input_size)
        stamps = (
            Ints.consecutive(self._clock + 1, batch.count, "t")
            if t is None
            else Ints(t, batch.count, "t")
        )
        hits = None if values is None else Ints(values, batch.count, "values").pointer
        results = Results(batch.count)
        count = self._lib.TrainNetMany(
            key, batch.pointer, batch.count, hits, stamps.pointer, results.pointer
        )

        def not_finite() -> KovaError:
            i = batch.first_not_finite()
            return KovaArgumentError(
                codes.BAD_ARGUMENT, f"rows[{i}] must hold finite numbers, not {batch.row(i)}"
            )

        self._checked(count, {codes.BAD_ARGUMENT: not_finite, codes.NO_MEMORY: _out_of_memory})
        if stamps.last is not None:
            self._clock = stamps.last
        return results.values()

    def shrink(self) -> None:
        """Lowers every width to fit its nearest other centre (Shrink)."""
        self._checked(self._lib.Shrink(self._open_key()))

    def gaussian(self, i: int, j: int) -> float:
        """Stages the centre of neuron i and returns the activation of neuron
        j there (GetGaussian)."""
        key = self._open_key()
        i, j = as_int32(i, "i"), as_int32(j, "j")
        return self._checked(self._lib.GetGaussian(key, i, j), self._bad_index(i, j))

    # ---- output and weights ---------------------------------------------

    def predict(self, x: VectorLike) -> float:
        """Recomputes the weights, stages x and returns the output there
        (GetPredict). x may hold any values, infinities and NaN included."""
        key = self._open_key()
        vector = as_vector(x, self._input_size)
        return self._checked(self._lib.GetPredict(key, vector, 0), _EMPTY)

    def predict_many(self, rows: RowsLike) -> Values:
        """The output at every row in order, in one library call
        (GetPredictMany): the same as predict(rows[i]) for each row, bit for
        bit, with the weights recomputed once. rows is taken as by
        train_many; like predict, the rows may hold any values. Returns a
        NumPy array when NumPy is installed, else a list."""
        key = self._open_key()
        batch = Batch(rows, self._input_size)
        results = Results(batch.count)
        self._checked(self._lib.GetPredictMany(key, batch.pointer, batch.count, results.pointer))
        first = results.first()
        if first is not None and first < 0:  # an output is never negative
            raise _no_neurons()
        return results.values()

    def log_predict(self, x: VectorLike) -> float:
        """The natural log of predict(x), computed so that it does not
        underflow (GetLogPredict): finite wherever a neuron of positive
        weight has a finite exponent, even where predict answers 0.0; minus
        infinity only where the exact output is 0."""
        key = self._open_key()
        vector = as_vector(x, self._input_size)
        result = ctypes.c_double()
        self._checked(self._lib.GetLogPredict(key, vector, ctypes.byref(result)), _EMPTY)
        return result.value

    def log_predict_many(self, rows: RowsLike) -> Values:
        """log_predict at every row in order, in one library call
        (GetLogPredictMany), bit for bit, with the weights recomputed once.
        rows is taken as by predict_many. Returns a NumPy array when NumPy is
        installed, else a list."""
        key = self._open_key()
        batch = Batch(rows, self._input_size)
        results = Results(batch.count)
        self._checked(
            self._lib.GetLogPredictMany(key, batch.pointer, batch.count, results.pointer),
            _EMPTY,
        )
        return results.values()

    def output(self) -> float:
        """The output at the staged input with the weights as they are
        (GetOut)."""
        return self._checked(self._lib.GetOut(self._open_key()), _EMPTY)

    def det(self) -> float:
        """The product of all widths (GetDet)."""
        return self._checked(self._lib.GetDet(self._open_key()), _EMPTY)

    def compute_weights(self) -> None:
        """Sets every weight to the neuron's share of all hits (CW)."""
        self._checked(
            self._lib.CW(self._open_key()),
            {
                **_EMPTY,
                codes.BAD_ARGUMENT: lambda: KovaError(
                    codes.BAD_ARGUMENT, "every hit count is 0, so the weights are left as they were"
                ),
            },
        )

    def reset_hits(self) -> None:
        """Sets every hit count to 0 (WReset)."""
        self._checked(self._lib.WReset(self._open_key()), _EMPTY)

    def equalize_hits(self) -> None:
        """Sets every hit count to 1 (AEqual)."""
        self._checked(self._lib.AEqual(self._open_key()), _EMPTY)

    # ---- pruning ---------------------------------------------------------

    def kill_weak(self) -> None:
        """Removes every neuron whose weight is below weak_limit (KillWeaks)."""
        self._checked(self._lib.KillWeaks(self._open_key()))

    def kill_old(self, now: Optional[int] = None) -> None:
        """Removes every neuron born more than max_age before now (KillOlds);
        now defaults to this object's clock."""
        key = self._open_key()
        now = as_int32(self._clock if now is None else now, "now")
        self._checked(self._lib.KillOlds(key, now))

    def delete_neuron(self, i: int) -> int:
        """Removes neuron i; later neurons move down one index. Returns the
        new neuron count (DeleteNeuron)."""
        key = self._open_key()
        i = as_int32(i, "i")
        return self._checked(
            self._lib.DeleteNeuron(key, i),
            {
                **self._bad_index(i),
                codes.DELETE_NO_NEURONS: lambda: KovaIndexError(
                    codes.DELETE_NO_NEURONS, "the network has no neurons to delete"
                ),
            },
        )

    # ---- snapshots -------------------------------------------------------

    def to_bytes(self) -> bytes:
        """The network's snapshot (SaveNet): its whole state, as bytes that
        from_bytes restores on any platform, bit for bit."""
        key = self._open_key()
        failures: _Failures = {
            codes.TOO_LARGE: lambda: KovaError(
                codes.TOO_LARGE, "the network's snapshot would be larger than 2 GiB"
            )
        }
        size = self._checked(self._lib.SaveNet(key, None, 0), failures)
        buffer = ctypes.create_string_buffer(size)
        self._checked(self._lib.SaveNet(key, buffer, size), failures)
        return buffer.raw

    @classmethod
    def from_bytes(cls, data: bytes, *, name: Optional[str] = None) -> "Network":
        """A new network restored from a snapshot that to_bytes made
        (LoadNet). name is the text of its key, "kova" by default. The clock
        is this object's, not the network's: it starts at 0."""
        snapshot = bytes(data)
        net = cls.__new__(cls)
        net._name = "kova" if name is None else name
        net._key = None
        lib = load()
        key = ctypes.create_string_buffer(net._name.encode())
        net._checked(
            lib.LoadNet(key, snapshot, len(snapshot)),
            {
                codes.BAD_ARGUMENT: lambda: KovaArgumentError(
                    codes.BAD_ARGUMENT,
                    f"these {len(snapshot)} bytes are not a complete, intact network snapshot",
                ),
                codes.NEWER_VERSION: lambda: KovaArgumentError(
                    codes.NEWER_VERSION,
                    "the snapshot is of a newer format than this library reads",
                ),
                codes.NO_MEMORY: _out_of_memory,
            },
        )
        net._adopt(lib, key, lib.GetInputVectorSize(key))
        return net

    def save(self, path: PathLike) -> None:
        """Writes the snapshot to the file at path, through a temporary file
        beside it renamed into place: a crash never leaves half a file where
        a good one was."""
        write_atomically(path, self.to_bytes())

    @classmethod
    def load(cls, path: PathLike, *, name: Optional[str] = None) -> "Network":
        """A new network restored from a file that save wrote."""
        with open(path, "rb") as file:
            return cls.from_bytes(file.read(), name=name)

    def _duplicate(self) -> "Network":
        twin = type(self).from_bytes(self.to_bytes(), name=self._name)
        twin._clock = self._clock
        return twin

    def __copy__(self) -> "Network":
        """An independent network with the same state, name and clock."""
        return self._duplicate()

    def __deepcopy__(self, memo: Any) -> "Network":
        return self._duplicate()

    def __reduce__(self) -> Tuple[Any, ...]:
        return (_unpickle, (type(self), self.to_bytes(), self._name, self._clock))

    # ---- result codes ----------------------------------------------------

    def _open_key(self) -> "ctypes.Array[ctypes.c_char]":
        if self._key is None:
            raise KovaError(codes.UNKNOWN_KEY, f"network {self._name!r} is closed")
        return self._key

    def _checked(self, result: Any, failures: Optional[_Failures] = None) -> Any:
        """The result, unless it is a code: every result of the entry points
        this package calls is a code if and only if it is negative."""
        if not result < 0:
            return result
        code = int(result)
        if failures and code in failures:
            raise failures[code]()
        if code == codes.UNKNOWN_KEY:
            raise self._unregistered()
        raise KovaError(code, f"the library answered with the unexpected code {result!r}")

    def _unregistered(self) -> KovaError:
        return KovaError(
            codes.UNKNOWN_KEY,
            f"network {self._name!r} is no longer registered in the library",
        )

    def _bad_index(self, *indices: int) -> _Failures:
        def error() -> KovaError:
            count = len(self)
            i = next(i for i in indices if not 0 <= i < count)
            if count == 0:
                message = f"neuron index {i}: the network has no neurons"
            else:
                message = f"neuron index {i} is outside 0 to {count - 1}: there are {count} neurons"
            return KovaIndexError(codes.BAD_INDEX, message)

        return {codes.BAD_INDEX: error}

    def _per_neuron(self, read: Callable[[Any, int], Any], as_array: bool, dtype: str) -> Values:
        key = self._open_key()
        values = [self._checked(read(key, i)) for i in range(len(self))]
        return as_list_or_array(values, as_array, dtype)


def _unpickle(cls: type, data: bytes, name: str, clock: int) -> Network:
    net = cls.from_bytes(data, name=name)
    net._clock = clock
    return net


def network_count() -> int:
    """The number of networks in the library's registry (GetNetsNumber),
    including any that other code in this process created."""
    return load().GetNetsNumber()


def networks() -> List[Network]:
    """The open Network objects of this process, in registry order (NetName).
    Networks that other code in the process created directly are left out."""
    lib = load()
    found = (_by_key.get(lib.NetName(index)) for index in range(lib.GetNetsNumber()))
    return [net for net in found if net is not None]
