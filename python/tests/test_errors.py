"""Result codes become exceptions; no code comes back as a number."""

import math
import re

import pytest

import kova
from conftest import REPO
from kova import codes


def network(points=(), threshold=0.9) -> kova.Network:
    net = kova.Network(1, 0.5, threshold, 0.01, 100)
    for x in points:
        net.train([x])
    return net


def reset(net: kova.Network) -> None:
    net.reset_hits()


# (what is done, the call that fails, its exception, code and message)
CASES = [
    ("input size 0", lambda n: kova.Network(0, 0.5, 0.5, 0, 1), kova.KovaArgumentError,
     codes.BAD_INPUT_SIZE, "input_size must be from 1 to 100, not 0"),
    ("input size 101", lambda n: kova.Network(101, 0.5, 0.5, 0, 1), kova.KovaArgumentError,
     codes.BAD_INPUT_SIZE, "not 101"),
    ("overlap 1", lambda n: kova.Network(1, 1.0, 0.5, 0, 1), kova.KovaArgumentError,
     codes.BAD_ARGUMENT, "overlap must lie strictly between 0 and 1"),
    ("threshold NaN", lambda n: kova.Network(1, 0.5, math.nan, 0, 1), kova.KovaArgumentError,
     codes.BAD_ARGUMENT, "threshold=nan"),
    ("train infinity", lambda n: n.train([math.inf]), kova.KovaArgumentError,
     codes.BAD_ARGUMENT, r"x must hold finite numbers, not \[inf\]"),
    ("width index", lambda n: n.neuron(2), kova.KovaIndexError,
     codes.BAD_INDEX, "neuron index 2 is outside 0 to 1: there are 2 neurons"),
    ("gaussian index", lambda n: n.gaussian(0, -1), kova.KovaIndexError,
     codes.BAD_INDEX, "neuron index -1 is outside 0 to 1"),
    ("delete index", lambda n: n.delete_neuron(2), kova.KovaIndexError,
     codes.BAD_INDEX, "neuron index 2 is outside 0 to 1: there are 2 neurons"),
    ("weights after reset", lambda n: (reset(n), n.compute_weights()), kova.KovaError,
     codes.BAD_ARGUMENT, "every hit count is 0"),
]

EMPTY_CASES = [
    ("predict", lambda n: n.predict([0.0]), kova.KovaError, codes.NO_NEURONS),
    ("output", lambda n: n.output(), kova.KovaError, codes.NO_NEURONS),
    ("det", lambda n: n.det(), kova.KovaError, codes.NO_NEURONS),
    ("compute_weights", lambda n: n.compute_weights(), kova.KovaError, codes.NO_NEURONS),
    ("reset_hits", lambda n: n.reset_hits(), kova.KovaError, codes.NO_NEURONS),
    ("equalize_hits", lambda n: n.equalize_hits(), kova.KovaError, codes.NO_NEURONS),
    ("gaussian", lambda n: n.gaussian(0, 0), kova.KovaIndexError, codes.BAD_INDEX),
    ("delete_neuron", lambda n: n.delete_neuron(0), kova.KovaIndexError, codes.DELETE_NO_NEURONS),
]


@pytest.mark.parametrize("what, call, error, code, message", CASES, ids=[c[0] for c in CASES])
def test_refused_calls_raise_with_the_code_and_a_clear_message(what, call, error, code, message):
    with network([0.0, 5.0]) as net:
        with pytest.raises(error, match=message) as caught:
            call(net)
        assert caught.value.code == code
        assert type(caught.value) is error  # not a broader or narrower class


@pytest.mark.parametrize("what, call, error, code", EMPTY_CASES, ids=[c[0] for c in EMPTY_CASES])
def test_a_network_without_neurons_says_so(what, call, error, code):
    with network() as net:
        with pytest.raises(error, match="no neurons") as caught:
            call(net)
        assert caught.value.code == code


def test_exceptions_are_also_the_python_exceptions_they_resemble():
    assert issubclass(kova.KovaArgumentError, ValueError)
    assert issubclass(kova.KovaIndexError, kova.KovaArgumentError)
    assert issubclass(kova.KovaIndexError, IndexError)
    assert issubclass(kova.KovaMemoryError, MemoryError)
    assert not issubclass(kova.KovaError, ValueError)


def test_results_that_look_special_are_answers_not_codes():
    with network([0.0], threshold=1.0) as net:
        assert net.train([0.0]) == 0.0  # a twin of width 0.0
        assert net.widths() == [50.0, 0.0]
        assert net.det() == 0.0
        assert net.delete_neuron(1) == 1
        assert math.isnan(net.predict([math.nan]))  # accepted and evaluated
        assert math.isnan(net.output())
        assert math.isnan(net.staged_input()[0])
        assert net.predict([math.inf]) == 0.0


def test_codes_are_the_ones_the_header_defines():
    header = (REPO / "include" / "kova.h").read_text()
    defined = {
        name: float(value)
        for name, value in re.findall(r"#define KOVA_(\w+) \(?(-?[\d.]+)\)?", header)
        if not name.startswith("VERSION_")
    }
    mirrored = {name: getattr(codes, name) for name in dir(codes) if name.isupper()}
    assert mirrored == defined


def test_the_version_is_the_headers():
    header = (REPO / "include" / "kova.h").read_text()
    parts = [
        re.search(rf"#define KOVA_VERSION_{part} (\d+)", header).group(1)
        for part in ("MAJOR", "MINOR", "PATCH")
    ]
    assert kova.__version__ == ".".join(parts)
