"""train_many and predict_many against the one-row calls they stand for."""

import ctypes
import math
import os
import struct
import subprocess
import sys

import numpy as np
import pytest

import kova
from kova._convert import Batch


def bits(values):
    return [struct.pack("<d", float(v)) for v in values]


def state(net):
    """Everything a network shows, as bits."""
    return (
        [bits(c) for c in net.centres()],
        bits(net.widths()),
        net.hits(),
        bits(net.weights()),
        bits(net.staged_input()),
        net.clock,
    )


def same_births(one, other, now):
    """KillOlds removes by birth, so equal states after it mean equal births."""
    one.kill_old(now)
    other.kill_old(now)
    return state(one) == state(other)


def stream(input_size, count, seed):
    """Fresh points, points beside earlier ones and repeated points."""
    rng = np.random.default_rng(seed)
    rows = rng.uniform(0.0, 10.0, size=(count, input_size))
    for i in range(1, count):
        if i % 3 == 1:
            rows[i] = rows[i - 1] + rng.uniform(-0.05, 0.05, size=input_size)
        elif i % 3 == 2:
            rows[i] = rows[i // 2]
    return rows


def twins(input_size, threshold=0.9):
    return tuple(kova.Network(input_size, 0.5, threshold, 0.01, 40) for _ in range(2))


@pytest.mark.parametrize("input_size", [1, 2, 16, 100])
@pytest.mark.parametrize("with_values", [False, True])
def test_train_many_is_train_row_by_row(input_size, with_values):
    rows = stream(input_size, 120, input_size)
    values = list(range(-60, 60)) if with_values else None
    one, many = twins(input_size)
    with one, many:
        one.train(rows[0] + 20.0)
        many.train(rows[0] + 20.0)
        expected = [
            one.train(x, values[i] if values else 0) for i, x in enumerate(rows)
        ]
        results = many.train_many(rows, values)
        assert results.dtype == np.float64 and bits(results) == bits(expected)
        assert state(one) == state(many) and many.clock == 121
        assert same_births(one, many, 60)


@pytest.mark.parametrize(
    "make",
    [
        lambda rows: rows.tolist(),
        lambda rows: [tuple(r) for r in rows],
        lambda rows: iter(rows.tolist()),
        lambda rows: rows.astype(np.float32),
        lambda rows: rows.copy(),
        lambda rows: np.asfortranarray(rows),
        lambda rows: np.repeat(rows, 2, axis=0)[::2],  # not contiguous
    ],
    ids=["lists", "tuples", "iterator", "float32", "array", "fortran", "strided"],
)
def test_rows_of_any_layout_train_and_predict_alike(make):
    rows = stream(2, 40, 3).astype(np.float32).astype(np.float64)  # float32 keeps them
    one, many = twins(2)
    with one, many:
        stamps = [5 * i for i in range(40)]
        expected = [one.train(x, t=t) for x, t in zip(rows, stamps)]
        assert bits(many.train_many(make(rows), t=stamps)) == bits(expected)
        grid = np.array([[x, y] for x in range(-2, 12) for y in range(-2, 12)], float)
        predicted = [one.predict(x) for x in grid]
        assert bits(many.predict_many(make(grid))) == bits(predicted)
        assert state(one) == state(many) and many.clock == stamps[-1]


def test_a_contiguous_float64_array_is_read_in_place():
    rows = np.arange(6.0).reshape(3, 2)
    batch = Batch(rows, 2)
    assert batch.count == 3
    assert ctypes.addressof(batch.pointer.contents) == rows.ctypes.data


@pytest.mark.parametrize("input_size", [1, 2, 16, 100])
def test_predict_many_is_predict_row_by_row(input_size):
    rows = stream(input_size, 80, 10 + input_size)
    probes = stream(input_size, 60, 99)
    probes[7, 0], probes[8, -1], probes[9, 0] = math.nan, math.inf, -math.inf
    one, many = twins(input_size)
    with one, many:
        one.train_many(rows)
        many.train_many(rows)
        expected = [one.predict(x) for x in probes]
        assert bits(many.predict_many(probes)) == bits(expected)
        assert state(one) == state(many)


def test_no_rows_change_nothing():
    with kova.Network(2, 0.5, 0.9, 0.01, 40) as net:
        net.train([1.0, 1.0])
        before = state(net)
        assert net.train_many(np.empty((0, 2))).shape == (0,)
        assert net.train_many([]).tolist() == [] and net.predict_many([]).tolist() == []
        assert state(net) == before  # the weights were not recomputed


def test_predict_many_without_neurons_raises_as_predict_does():
    with kova.Network(2, 0.5, 0.9, 0.01, 40) as net:
        with pytest.raises(kova.KovaError, match="no neurons"):
            net.predict_many([[1.0, 2.0], [3.0, 4.0]])
        assert net.staged_input() == [3.0, 4.0]  # staged, as predict stages


@pytest.mark.parametrize(
    "call, error, message",
    [
        (lambda n: n.train_many(np.zeros(4)), kova.KovaArgumentError, r"shape \(n, 2\)"),
        (lambda n: n.train_many(np.zeros((2, 3))), kova.KovaArgumentError, r"shape \(n, 2\)"),
        (lambda n: n.predict_many(np.zeros((2, 1))), kova.KovaArgumentError, r"shape"),
        (lambda n: n.train_many([[1, 2], [3]]), kova.KovaArgumentError, r"rows\[1\] must have 2"),
        (lambda n: n.train_many([[1, 2], [3, math.nan]]), kova.KovaArgumentError,
         r"rows\[1\] must hold finite numbers"),
        (lambda n: n.train_many(np.array([[1, 2], [math.inf, 4]])), kova.KovaArgumentError,
         r"rows\[1\] must hold finite"),
        (lambda n: n.train_many([[1, 2]], t=[1, 2]), kova.KovaArgumentError, "one entry per row"),
        (lambda n: n.train_many([[1, 2]], values=[2**31]), kova.KovaArgumentError, "32 bits"),
        (lambda n: n.train_many([[1, 2]], t=np.array([2**40])), kova.KovaArgumentError, "32 bits"),
        (lambda n: n.train_many([[1, 2]], t=np.array([1.0])), TypeError, "integers"),
        (lambda n: n.train_many([[1, 2]], t=[1.5]), TypeError, "integer"),
        (lambda n: n.train_many(b"ab"), TypeError, "not bytes"),
        (lambda n: n.train_many([b"ab"]), TypeError, r"rows\[0\] must be a sequence"),
        (lambda n: n.predict_many([{1.0, 2.0}]), TypeError, "not set"),
        (lambda n: n.predict_many(np.array([["a", "b"]])), TypeError, "numbers"),
    ],
)
def test_refused_batches_change_nothing(call, error, message):
    with kova.Network(2, 0.5, 0.9, 0.01, 40) as net:
        net.train([1.0, 1.0])
        net.train([9.0, 9.0])
        before = state(net)
        with pytest.raises(error, match=message):
            call(net)
        assert state(net) == before


def test_consecutive_stamps_that_pass_32_bits_are_refused():
    with kova.Network(1, 0.5, 0.9, 0.01, 40) as net:
        net.train([0.0], t=2**31 - 2)
        with pytest.raises(kova.KovaArgumentError, match="32 bits"):
            net.train_many([[1.0], [2.0]])
        assert len(net) == 1 and net.clock == 2**31 - 2
        net.train_many([[1.0]])
        assert net.clock == 2**31 - 1


def test_without_numpy_batches_answer_with_lists(build_dir):
    code = """
import sys
sys.modules["numpy"] = None  # makes `import numpy` fail
import kova
with kova.Network(2, 0.5, 0.9, 0.01, 40) as net:
    assert net.train_many([(0, 0), (0, 0.1), (5, 5)]) == [50.0, 0.0, 36.0]
    assert net.predict_many([(0, 0)]) == [net.predict((0, 0))]
    print("lists")
"""
    environ = dict(os.environ, PYTHONPATH=str(build_dir / "python"))
    done = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, env=environ, cwd="/"
    )
    assert done.stdout == "lists\n", done.stderr
