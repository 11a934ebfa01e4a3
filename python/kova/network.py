"""One Python object per network in the library.

A Network owns its key: a string buffer whose address names the network in
every call, kept alive for as long as the network is registered. Each method
makes one or a few entry-point calls and turns a result code into an
exception; the numbers themselves are the library's, unchanged. Each call is
atomic, also when other threads use the same network. Methods that read
neurons (neuron, centres, widths, ...) read them all from one snapshot, so
they see the network as one moment left it.
"""

from __future__ import annotations

import ctypes
import os
import threading
import weakref
from typing import (
    TYPE_CHECKING,
    Any,
    Callable,
    List,
    Literal,
    Mapping,
    NamedTuple,
    Optional,
    Tuple,
    Type,
    overload,
)

from . import codes
from ._convert import (
    MOST_ROWS,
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
    as_table,
    as_vector,
    numpy_if_installed,
    numpy_loaded,
)
from ._files import PathLike, write_atomically
from ._library import Library, load
from ._snapshot import Parameters, State, as_list, parameters
from .errors import KovaArgumentError, KovaError, KovaIndexError, KovaMemoryError

if TYPE_CHECKING:
    import numpy

# The failures an entry point can report, by code, each making its exception.
_Failures = Mapping[int, Callable[[], KovaError]]

# Networks of this process by the address of their key, for networks().
_by_key: "weakref.WeakValueDictionary[int, Network]" = weakref.WeakValueDictionary()

#: The largest snapshot LoadNet takes: its size is a 32-bit int.
_MOST_BYTES = 2**31 - 1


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


def _too_large() -> KovaError:
    return KovaError(codes.TOO_LARGE, "the network's snapshot would be larger than 2 GiB")


_EMPTY: _Failures = {codes.NO_NEURONS: _no_neurons}


class Network:
    """A network of Gaussian kernels, trained on-line one vector at a time.

    The network is created in the library on construction and destroyed by
    close(), by leaving a ``with`` block, or when the object is collected.
    Its output at a point is the weighted sum of its neurons' Gaussians
    there: a density-like score, high where training data was dense.

    Parameters
    ----------
    input_size : int
        Coordinates of every input vector, 1 to 100.
    overlap : float
        The activation a new neuron has at its nearest neighbour's centre,
        strictly between 0 and 1: it sets each new neuron's width. Higher
        values give wider, smoother neurons. 0.5 is a good start; 0.3 to
        0.8 is the useful range.
    threshold : float
        An input is absorbed (its nearest neuron gains a hit) only where a
        neuron's activation exceeds it; elsewhere a neuron grows. Not NaN.
        Higher values grow more, narrower neurons: 0.3 to 0.9 is useful, 0.6
        a good start. At 0 or below the network never grows past its first
        neuron; at 1 or above every input grows one.
    weak_limit : float
        kill_weak() removes neurons whose weight (share of all hits) is below
        it. Not NaN. 0 removes none; with N neurons a weight averages 1/N,
        so 0.001 to 0.01 prunes the rarely hit ones.
    max_age : int
        Lifetime on the training clock: kill_old(now) removes neurons born
        more than max_age before now. The stream's length or more keeps
        every neuron.
    name : str, keyword only, default "kova"
        The text of the key, for messages only (keys are told apart by
        address).

    None of the four has a default: they are CreateNet's, in its order.
    kova.sklearn.KovaNovelty offers defaults for standardised data.

    Notes
    -----
    **The data's scale matters.** No neuron is wider than a variance of 50
    (a standard deviation of about 7), whatever the data. Data spread over
    thousands of units therefore grows a neuron per point, each too narrow
    to reach its neighbours: multiplied by 1,000, the same data gives an
    output of exactly 0.0 everywhere between the training points, with no
    warning. Standardise each coordinate first (subtract its mean, divide by
    its standard deviation; sklearn.preprocessing.StandardScaler), so that
    the data's spread is of order 1.

    Every number is the library's, bit for bit what a C host gets from the
    same calls. Any number of threads may use a network; each call is
    atomic.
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
        given = Parameters(
            as_double(overlap, "overlap"),
            as_double(threshold, "threshold"),
            as_double(weak_limit, "weak_limit"),
            as_int32(max_age, "max_age"),
        )
        key = ctypes.create_string_buffer(name.encode())
        result = lib.CreateNet(key, size, *given)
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
                    " must be numbers (overlap=%r, threshold=%r, weak_limit=%r)" % given[:3],
                ),
                codes.NO_MEMORY: _out_of_memory,
            },
        )
        self._adopt(lib, key, size)
        self._parameters = given

    def _adopt(self, lib: Library, key: "ctypes.Array[ctypes.c_char]", input_size: int) -> None:
        """Takes charge of the network just registered under key."""
        self._lib: Library = lib
        self._key = key
        self._input_size = input_size
        # The clock and the training that reads it change together, so that
        # threads training with default time stamps each take a stamp of
        # their own.
        self._clock_lock = threading.Lock()
        self._clock = 0
        # Snapshots are asked for with room for the last one's size, so that
        # one call usually does.
        self._snapshot_room = 0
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
        """Whether close() has destroyed the network."""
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

    # ---- registry and parameters ----------------------------------------

    @property
    def name(self) -> str:
        """The text of the network's key."""
        return self._name

    @property
    def input_size(self) -> int:
        """The number of coordinates of an input vector (GetInputVectorSize)."""
        return self._checked(self._lib.GetInputVectorSize(self._open_key()))

    @property
    def overlap(self) -> float:
        """The overlap the network was created or restored with."""
        return self._parameters.overlap

    @property
    def threshold(self) -> float:
        """The threshold the network was created or restored with."""
        return self._parameters.threshold

    @property
    def weak_limit(self) -> float:
        """The weak limit the network was created or restored with."""
        return self._parameters.weak_limit

    @property
    def max_age(self) -> int:
        """The maximum age the network was created or restored with."""
        return self._parameters.max_age

    @property
    def index(self) -> int:
        """The network's position in the library's registry (NetNumber)."""
        index = self._lib.NetNumber(self._open_key())
        return self._checked(index, {codes.NOT_FOUND: self._unregistered})

    @property
    def clock(self) -> int:
        """The time stamp of the network's last training step, 0 before any;
        default time stamps go on from it. Snapshots keep it."""
        return self._clock

    # ---- neurons -----------------------------------------------------------

    def __len__(self) -> int:
        """The number of neurons (SizeOfNet)."""
        return self._checked(self._lib.SizeOfNet(self._open_key()))

    def neuron(self, i: int) -> Neuron:
        """Neuron i; as in Python indexing, -1 is the last neuron, -2 the one
        before it, and so on. Reads the whole snapshot: to read many
        neurons, read them all at once with centres(), widths() and the
        like."""
        given = as_int32(i, "i")
        state = self._state(numpy_loaded())
        n = given + state.count if given < 0 else given
        if not 0 <= n < state.count:
            raise self._index_error(given, state.count)
        return Neuron(
            tuple(as_list(state.centres[n])),
            float(state.widths[n]),
            int(state.hits[n]),
            float(state.weights[n]),
        )

    @overload
    def centres(self, *, as_array: Literal[False] = ...) -> List[List[float]]: ...
    @overload
    def centres(self, *, as_array: Literal[True]) -> "numpy.ndarray": ...
    def centres(self, *, as_array: bool = False) -> Rows:
        """Every centre, one row per neuron: a list of lists, or with
        as_array=True an (n, input_size) float64 array."""
        return self._field("centres", as_array)

    @overload
    def widths(self, *, as_array: Literal[False] = ...) -> List[float]: ...
    @overload
    def widths(self, *, as_array: Literal[True]) -> "numpy.ndarray": ...
    def widths(self, *, as_array: bool = False) -> Values:
        """Every neuron's width Sigma2: a list, or a float64 array."""
        return self._field("widths", as_array)

    @overload
    def hits(self, *, as_array: Literal[False] = ...) -> List[int]: ...
    @overload
    def hits(self, *, as_array: Literal[True]) -> "numpy.ndarray": ...
    def hits(self, *, as_array: bool = False) -> Values:
        """Every neuron's hit count A: a list, or an int32 array."""
        return self._field("hits", as_array)

    @overload
    def weights(self, *, as_array: Literal[False] = ...) -> List[float]: ...
    @overload
    def weights(self, *, as_array: Literal[True]) -> "numpy.ndarray": ...
    def weights(self, *, as_array: bool = False) -> Values:
        """Every neuron's weight w as compute_weights last set it: a list, or
        a float64 array."""
        return self._field("weights", as_array)

    @overload
    def births(self, *, as_array: Literal[False] = ...) -> List[int]: ...
    @overload
    def births(self, *, as_array: Literal[True]) -> "numpy.ndarray": ...
    def births(self, *, as_array: bool = False) -> Values:
        """Every neuron's birth time, the time stamp of the training step
        that grew it: a list, or an int32 array."""
        return self._field("births", as_array)

    @overload
    def staged_input(self, *, as_array: Literal[False] = ...) -> List[float]: ...
    @overload
    def staged_input(self, *, as_array: Literal[True]) -> "numpy.ndarray": ...
    def staged_input(self, *, as_array: bool = False) -> Values:
        """The staged input X: the last vector given to train or predict, or
        the centre gaussian staged. A list, or a float64 array."""
        return self._field("staged", as_array)

    # ---- training and activation ----------------------------------------

    def train(self, x: VectorLike, value: int = 0, t: Optional[int] = None) -> float:
        """One training step at time stamp t (TrainNet).

        Parameters
        ----------
        x : sequence of float or numpy.ndarray
            The input, input_size finite coordinates.
        value : int, default 0
            Recorded with the step; it changes no result.
        t : int, optional
            The time stamp. Defaults to one past this object's clock, the last
            time stamp it trained with, so plain calls number the inputs 1, 2,
            3... Threads training at once each take a stamp of their own.

        Returns
        -------
        float
            A whole number: for an absorbed input the winning activation
            truncated (0.0, or 1.0 on the winner's centre), for a grown
            neuron its width truncated.
        """
        key = self._open_key()
        vector = as_vector(x, self._input_size)
        value = as_int32(value, "value")
        with self._clock_lock:
            stamp = as_int32(self._clock + 1 if t is None else t, "t")
            result = self._lib.TrainNet(key, vector, value, stamp)
            if not result < 0:
                self._clock = stamp
        return self._checked(
            result,
            {
                codes.BAD_ARGUMENT: lambda: KovaArgumentError(
                    codes.BAD_ARGUMENT, f"x must hold finite numbers, not {list(vector)}"
                ),
                codes.NO_MEMORY: _out_of_memory,
            },
        )

    @overload
    def train_many(
        self, rows: "numpy.ndarray", values: Optional[IntsLike] = ..., t: Optional[IntsLike] = ...
    ) -> "numpy.ndarray": ...
    @overload
    def train_many(
        self, rows: RowsLike, values: Optional[IntsLike] = ..., t: Optional[IntsLike] = ...
    ) -> Values: ...
    def train_many(
        self,
        rows: RowsLike,
        values: Optional[IntsLike] = None,
        t: Optional[IntsLike] = None,
    ) -> Values:
        """Trains on every row in order, in one library call (TrainNetMany):
        the same as train(rows[i], values[i], t[i]) for each row, bit for bit.

        Parameters
        ----------
        rows : numpy.ndarray or sequence of vectors
            An (n, input_size) array (a C-contiguous float64 one is read
            without a copy), a DataFrame, or a sequence of vectors; at most
            2**31 - 1 rows.
        values : sequence of int, optional
            n integers; 0 for every row by default.
        t : sequence of int, optional
            n time stamps; by default consecutive ones from one past the
            clock, taken together so that no other thread's step shares one.

        Returns
        -------
        numpy.ndarray or list of float
            Each row's result, as train returns it: an array when NumPy is
            installed, else a list. A row with a coordinate that is not
            finite refuses the whole batch, and so does running out of
            memory: nothing is changed.
        """
        key = self._open_key()
        batch = Batch(rows, self._input_size)
        hits = None if values is None else Ints(values, batch.count, "values").pointer
        results = Results(batch.count)
        with self._clock_lock:
            stamps = (
                Ints.consecutive(self._clock + 1, batch.count, "t")
                if t is None
                else Ints(t, batch.count, "t")
            )
            count = self._lib.TrainNetMany(
                key, batch.pointer, batch.count, hits, stamps.pointer, results.pointer
            )
            if not count < 0 and stamps.last is not None:
                self._clock = stamps.last

        def not_finite() -> KovaError:
            i = batch.first_not_finite()
            where = "rows" if i is None else f"rows[{i}]"
            shown = "" if i is None else f", not {batch.row(i)}"
            return KovaArgumentError(codes.BAD_ARGUMENT, f"{where} must hold finite numbers{shown}")

        self._checked(count, {codes.BAD_ARGUMENT: not_finite, codes.NO_MEMORY: _out_of_memory})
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

    @overload
    def predict_many(self, rows: "numpy.ndarray") -> "numpy.ndarray": ...
    @overload
    def predict_many(self, rows: RowsLike) -> Values: ...
    def predict_many(self, rows: RowsLike) -> Values:
        """The output at every row in order (GetPredictMany): the same as
        predict(rows[i]) for each row, bit for bit, with the weights
        recomputed once a call. rows is taken as by train_many and may hold
        any values; more rows than one call takes are split into calls.
        Returns a NumPy array when NumPy is installed, else a list."""
        return self._in_calls(rows, self._predict_batch)

    def _predict_batch(self, key: "ctypes.Array[ctypes.c_char]", batch: Batch) -> Values:
        results = Results(batch.count)
        self._checked(self._lib.GetPredictMany(key, batch.pointer, batch.count, results.pointer))
        first = results.first()
        if first is not None and first < 0:  # an output is never negative
            raise _no_neurons()
        return results.values()

    def _in_calls(
        self, rows: RowsLike, call: Callable[["ctypes.Array[ctypes.c_char]", Batch], Values]
    ) -> Values:
        """call's answers for the rows, in as many calls as their count
        needs, joined."""
        key = self._open_key()
        table = as_table(rows)
        parts = [
            call(key, Batch(table[first : first + MOST_ROWS], self._input_size, first))
            for first in range(0, len(table), MOST_ROWS)
        ] or [call(key, Batch(table, self._input_size))]
        if len(parts) == 1:
            return parts[0]
        numpy = numpy_loaded()
        if isinstance(parts[0], list) or numpy is None:
            return [value for part in parts for value in part]
        return numpy.concatenate(parts)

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

    @overload
    def log_predict_many(self, rows: "numpy.ndarray") -> "numpy.ndarray": ...
    @overload
    def log_predict_many(self, rows: RowsLike) -> Values: ...
    def log_predict_many(self, rows: RowsLike) -> Values:
        """log_predict at every row in order (GetLogPredictMany), bit for
        bit, with the weights recomputed once a call. rows is taken as by
        predict_many, and split into calls the same way. Returns a NumPy
        array when NumPy is installed, else a list."""
        return self._in_calls(rows, self._log_predict_batch)

    def _log_predict_batch(self, key: "ctypes.Array[ctypes.c_char]", batch: Batch) -> Values:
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
        with self._clock_lock:
            stamp = as_int32(self._clock if now is None else now, "now")
            result = self._lib.KillOlds(key, stamp)
        self._checked(result)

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
        from_bytes restores on any platform, bit for bit, and that a C
        host's LoadNet takes. Also while other threads change the network:
        the bytes are those of one moment."""
        return bytes(self._snapshot())

    def _snapshot(self) -> memoryview:
        """The snapshot as one SaveNet call wrote it. The network may grow
        between asking for the size and writing, so this asks again with
        more room until a call writes."""
        key = self._open_key()
        room = self._snapshot_room
        while True:
            buffer = ctypes.create_string_buffer(room)
            size = self._checked(self._lib.SaveNet(key, buffer, room), {codes.TOO_LARGE: _too_large})
            if size <= room:
                self._snapshot_room = size
                return memoryview(buffer).cast("B")[:size]
            room = min(size + size // 8, _MOST_BYTES)

    def _state(self, numpy: Any) -> State:
        return State(self._snapshot(), numpy)

    def _field(self, field: str, as_array: bool) -> Any:
        """One field of every neuron (or the staged input) from a snapshot."""
        numpy = numpy_if_installed() if as_array else numpy_loaded()
        if as_array and numpy is None:
            raise ImportError("as_array=True needs NumPy, which is not installed")
        values = getattr(self._state(numpy), field)
        return values if as_array else as_list(values)

    @classmethod
    def from_bytes(cls, data: Any, *, name: Optional[str] = None) -> "Network":
        """A new network restored from a snapshot (LoadNet).

        Parameters
        ----------
        data : bytes-like
            A snapshot that to_bytes, save or a C host's SaveNet wrote:
            bytes, bytearray, memoryview or anything else with the buffer
            protocol. It is copied before the library reads it.
        name : str, optional
            The text of the new network's key, "kova" by default.

        Notes
        -----
        The clock is the snapshot's last time stamp, so default time stamps
        go on exactly where the saved network's stopped. (A snapshot of
        format version 1, which did not hold it, gives the latest birth among
        its neurons, 0 without neurons.)
        """
        snapshot = _bytes_of(data)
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
        # Read back from the network itself, whatever version data was of.
        _, net._parameters, net._clock = parameters(net._snapshot())
        return net

    def save(self, path: PathLike) -> None:
        """Writes the snapshot to the file at path (or, for a symbolic link,
        at the file it points to), through a temporary file beside it renamed
        into place: a crash never leaves half a file where a good one was. A
        new file's mode is what the umask leaves of 0o666; an existing one
        keeps its mode."""
        write_atomically(path, self._snapshot())

    @classmethod
    def load(cls, path: PathLike, *, name: Optional[str] = None) -> "Network":
        """A new network restored from a file that save or a C host wrote
        (see from_bytes). A file larger than a snapshot can be is refused
        before it is read."""
        with open(path, "rb") as file:
            size = os.fstat(file.fileno()).st_size
            if size > _MOST_BYTES:
                raise _not_a_snapshot(size)
            return cls.from_bytes(file.read(_MOST_BYTES + 1), name=name)

    def _duplicate(self) -> "Network":
        with self._clock_lock:
            data, clock = self._snapshot(), self._clock
        twin = type(self).from_bytes(data, name=self._name)
        twin._clock = clock
        return twin

    def __copy__(self) -> "Network":
        """An independent network with the same state, name and clock."""
        return self._duplicate()

    def __deepcopy__(self, memo: Any) -> "Network":
        return self._duplicate()

    def __reduce__(self) -> Tuple[Any, ...]:
        with self._clock_lock:
            data, clock = self.to_bytes(), self._clock
        return (_unpickle, (type(self), data, self._name, clock))

    # ---- result codes ----------------------------------------------------

    def _open_key(self) -> "ctypes.Array[ctypes.c_char]":
        key = self._key
        if key is None:
            raise KovaError(codes.UNKNOWN_KEY, f"network {self._name!r} is closed")
        return key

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
            # Another thread may have grown the network since the call: the
            # first index that is out of range now, else the first given.
            i = next((i for i in indices if not 0 <= i < count), indices[0])
            return self._index_error(i, count)

        return {codes.BAD_INDEX: error}

    @staticmethod
    def _index_error(i: int, count: int) -> KovaError:
        if count == 0:
            message = f"neuron index {i}: the network has no neurons"
        else:
            message = f"neuron index {i} is outside 0 to {count - 1}: there are {count} neurons"
        return KovaIndexError(codes.BAD_INDEX, message)


def _bytes_of(data: Any) -> bytes:
    """A snapshot given as a bytes-like object, copied, so that the library
    reads what was checked even if the host changes its buffer meanwhile.
    Refused before the copy when it is too large for LoadNet."""
    try:
        view = memoryview(data)
    except TypeError:
        raise TypeError(
            f"a snapshot is a bytes-like object (bytes, bytearray, memoryview), "
            f"not {type(data).__name__}"
        ) from None
    with view:
        if view.nbytes > _MOST_BYTES:
            raise _not_a_snapshot(view.nbytes)
        return view.tobytes()


def _not_a_snapshot(size: int) -> KovaError:
    return KovaArgumentError(
        codes.BAD_ARGUMENT,
        f"{size} bytes are more than a snapshot can be ({_MOST_BYTES} bytes at most)",
    )


def _fresh_clock_locks() -> None:
    """In a forked child: a new clock lock for every network. fork copies a
    lock as it was, held if another thread was training at that moment, and
    that thread does not exist in the child to let it go."""
    for net in list(_by_key.values()):
        net._clock_lock = threading.Lock()


if hasattr(os, "register_at_fork"):  # not on Windows, which has no fork
    os.register_at_fork(after_in_child=_fresh_clock_locks)


def _unpickle(cls: "Type[Network]", data: bytes, name: str, clock: int) -> Network:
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
