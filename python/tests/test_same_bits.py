"""The package gives the very numbers a C++ host gets from the same calls.

Each test writes one script of calls, runs it through tests/replay (a C++
host linked against the library) and through the package, and compares the
two outputs line by line, every double as its IEEE bits.
"""

import math
import random
import subprocess
from typing import List

from hypothesis import given
from hypothesis import strategies as st

from replay import replay

INT32_MIN, INT32_MAX = -(2**31), 2**31 - 1


def reference(build_dir, lines: List[str]) -> List[str]:
    program = build_dir / "tests" / "replay" / "kova_replay"
    done = subprocess.run(
        [str(program)], input="\n".join(lines) + "\n", capture_output=True, text=True, check=True
    )
    return done.stdout.splitlines()


def assert_same(build_dir, lines: List[str]) -> None:
    assert replay(lines) == reference(build_dir, lines)


# Coordinates on a coarse grid meet centres exactly and tie often; the others
# land anywhere.
grid = st.sampled_from([-2.0, -1.0, 0.0, 0.5, 1.0, 3.0])
coordinate = st.one_of(grid, st.floats(-20, 20))
special = st.sampled_from([math.inf, -math.inf, math.nan])
index = st.integers(-2, 8)
stamp = st.integers(-3, 80)


def text(values) -> str:
    return " ".join(repr(float(v)) for v in values)


# Parameters that CreateNet refuses, each drawn now and then in place of a
# valid one.
REFUSED = [
    ("size", 0),
    ("size", 101),
    ("overlap", 0.0),
    ("overlap", 1.0),
    ("overlap", 2.0),
    ("overlap", math.nan),
    ("threshold", math.nan),
    ("weak_limit", math.nan),
]


@st.composite
def scripts(draw) -> List[str]:
    p = {
        "size": draw(st.integers(1, 3)),
        "overlap": draw(st.floats(0.01, 0.99)),
        "threshold": draw(
            st.one_of(
                st.floats(0.01, 0.99), st.floats(0.5, 0.99), st.sampled_from([-0.5, 0.0, 1.0, 1.5])
            )
        ),
        "weak_limit": draw(st.floats(0.0, 0.6)),
        "max_age": draw(st.one_of(st.integers(-5, 60), st.just(INT32_MAX))),
    }
    refused = draw(st.sampled_from([None] * 12 + REFUSED))
    if refused is not None:
        p[refused[0]] = refused[1]
    lines = ["create {size} {overlap!r} {threshold!r} {weak_limit!r} {max_age}".format(**p)]
    size = p["size"]
    vector = st.lists(coordinate, min_size=size, max_size=size)
    odd_vector = st.lists(st.one_of(coordinate, special), min_size=size, max_size=size)
    # Both hosts refuse a vector of the wrong length instead of reading past it.
    wrong_length = st.lists(coordinate, max_size=size + 2).filter(lambda x: len(x) != size)
    train = st.builds(
        lambda v, t, x: f"train {v} {t} {text(x)}",
        st.one_of(stamp, st.integers(INT32_MIN, INT32_MAX)),
        stamp,
        st.one_of(vector, vector, odd_vector, wrong_length),
    )
    command = st.one_of(
        train,
        train,
        train,
        st.builds(lambda x: f"predict {text(x)}", st.one_of(vector, odd_vector, wrong_length)),
        st.builds(lambda i, j: f"gaussian {i} {j}", index, index),
        st.builds(lambda t: f"killolds {t}", stamp),
        st.builds(
            lambda op, i: f"{op} {i}", st.sampled_from(["delete", "sigma2", "a", "w"]), index
        ),
        st.sampled_from(["size", "out", "det", "shrink", "cw", "wreset", "aequal", "killweaks"]),
    )
    for line in draw(st.lists(command, min_size=8, max_size=40)):
        lines += [line, "state"]
    return lines


@given(scripts())
def test_any_call_sequence_gives_the_same_results_and_state(build_dir, lines):
    assert_same(build_dir, lines)


def test_vectors_of_the_wrong_length_are_refused(build_dir):
    lines = ["create 3 0.5 0.5 0.0 100", "train 0 1 1.0 2.0 3.0"]
    for x in ["", "1.0", "1.0 2.0", "1.0 2.0 3.0 4.0"]:
        lines += [f"train 0 2 {x}", f"predict {x}", "state"]
    assert_same(build_dir, lines)


def test_long_drifting_stream_with_maintenance_gives_the_same_state(build_dir):
    rng = random.Random(20240607)
    lines = ["create 2 0.6 0.8 0.002 400"]
    for t in range(1, 3001):
        centre = (math.cos(t / 500.0) * 6.0, math.sin(t / 700.0) * 4.0)
        x = [c + rng.gauss(0.0, 1.0) for c in centre]
        lines.append(f"train 0 {t} {text(x)}")
        if t % 100 == 0:
            lines += ["shrink", "cw", "killweaks", f"killolds {t}", "det"]
        if t % 500 == 0:
            lines.append("state")
    grid_points = [(x / 2.0, y / 2.0) for x in range(-16, 17, 3) for y in range(-10, 11, 3)]
    lines += [f"predict {text(p)}" for p in grid_points]
    lines += ["out", "state"]
    assert_same(build_dir, lines)
