"""A network's state read back: the bulk getters, read from one snapshot,
agree with the entry points that read one value at a time; the parameters
and birth times; the kinds of arrays taken as rows and vectors."""

import numpy as np
import pandas as pd
import pytest

import kova
from kova._snapshot import State


def trained():
    net = kova.Network(3, 0.45, 0.8, 0.01, 70, name="state")
    rng = np.random.default_rng(11)
    stamps = np.arange(5, 5 + 7 * 60, 7, dtype=np.int32)
    net.train_many(rng.normal(size=(60, 3)) * 2, values=stamps % 5, t=stamps)
    net.shrink()
    net.compute_weights()
    net.predict([0.25, -1.0, 3.0])
    return net


def one_call_per_value(net):
    lib, key, n, size = net._lib, net._key, len(net), net._input_size
    return {
        "centres": [[lib.GetMuElement(key, i, k) for k in range(size)] for i in range(n)],
        "widths": [lib.GetSigma2(key, i) for i in range(n)],
        "hits": [lib.GetA(key, i) for i in range(n)],
        "weights": [lib.Getw(key, i) for i in range(n)],
        "staged_input": [lib.GetXElement(key, k) for k in range(size)],
    }


DTYPES = {"centres": "float64", "widths": "float64", "hits": "int32", "weights": "float64", "births": "int32", "staged_input": "float64"}


def test_bulk_getters_agree_with_the_single_value_entry_points():
    with trained() as net:
        for field, expected in one_call_per_value(net).items():
            got = getattr(net, field)()
            assert got == expected, field
            array = getattr(net, field)(as_array=True)
            assert array.dtype == DTYPES[field] and array.tolist() == expected, field
        neuron = net.neuron(-1)
        assert neuron == (tuple(net.centres()[-1]), net.widths()[-1], net.hits()[-1], net.weights()[-1])


def test_the_snapshot_reads_the_same_with_and_without_numpy():
    with trained() as net:
        data = net.to_bytes()
    arrays, lists = State(data, np), State(data, None)
    for field in ("staged", "births", "centres", "widths", "hits", "weights"):
        assert getattr(arrays, field).tolist() == getattr(lists, field), field


class CountingLibrary:
    def __init__(self, lib):
        self.lib, self.calls = lib, 0

    def __getattr__(self, name):
        self.calls += 1
        return getattr(self.lib, name)


@pytest.mark.parametrize("field", DTYPES)
def test_a_bulk_getter_crosses_into_the_library_once(field):
    with trained() as net:
        net.to_bytes()  # the size of the snapshot is known from now on
        net._lib = counting = CountingLibrary(net._lib)
        getattr(net, field)(as_array=True)
        assert counting.calls == 1


def test_parameters_and_births_read_back_after_creating_and_loading(tmp_path):
    with trained() as net:
        net.save(tmp_path / "net.kova")
        loaded = kova.Network.load(tmp_path / "net.kova")
    for each in (net, loaded):
        assert (each.overlap, each.threshold, each.weak_limit, each.max_age) == (0.45, 0.8, 0.01, 70)
    stamps = set(range(5, 5 + 7 * 60, 7))
    assert set(loaded.births()) <= stamps and loaded.births() == sorted(loaded.births())
    assert loaded.clock == net.clock == 5 + 7 * 59  # the last stamp, saved with the network
    with pytest.raises(AttributeError):
        loaded.overlap = 0.9
    loaded.close()


def test_dataframes_series_and_other_arrays_are_taken_as_their_values():
    rows = np.array([[0.0, 1.0], [2.0, -1.0], [4.0, 4.0]])  # whole numbers: exact in every kind
    kinds = {
        "DataFrame": pd.DataFrame(rows, columns=["a", "b"], index=[10, 20, 30]),
        "float32": rows.astype(np.float32),
        "int": rows.astype(np.int64),
        "masked, none masked": np.ma.masked_array(rows, mask=False),
        "list": rows.tolist(),
    }
    seen = {}
    for kind, given in kinds.items():
        with kova.Network(2, 0.5, 0.9, 0.0, 10) as net:
            results = net.train_many(given).tolist(), net.predict_many(given).tolist()
            point = net.predict(pd.Series([1.0, 1.0], index=["a", "b"]))
            seen[kind] = (results, point, net.to_bytes())
    assert all(outcome == seen["list"] for outcome in seen.values())


@pytest.mark.parametrize(
    "call",
    [
        lambda net, masked: net.train_many(masked),
        lambda net, masked: net.predict_many(masked),
        lambda net, masked: net.train(masked[1]),
        lambda net, masked: net.predict(masked[1]),
    ],
)
def test_a_masked_value_is_refused(call):
    masked = np.ma.masked_array([[0.0, 1.0], [2.0, 3.0]], mask=[[False, False], [False, True]])
    with kova.Network(2, 0.5, 0.9, 0.0, 10) as net:
        net.train([0.0, 0.0])
        before = net.to_bytes()
        with pytest.raises(kova.KovaArgumentError, match="masked"):
            call(net, masked)
        assert net.to_bytes() == before
