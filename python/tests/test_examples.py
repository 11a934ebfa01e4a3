"""The Python examples run as a user runs them, each in an interpreter of
its own, and print what they claim."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import kova

EXAMPLES = Path(__file__).resolve().parents[2] / "examples" / "python"


def run_example(name, *args):
    package = str(Path(kova.__file__).parents[1])
    env = dict(os.environ, PYTHONPATH=package, MPLBACKEND="Agg")
    return subprocess.run(
        [sys.executable, str(EXAMPLES / name), *args],
        capture_output=True, text=True, env=env, timeout=120,
    )


def test_a_sweep_on_a_dask_cluster_is_bit_identical_to_one_process():
    pytest.importorskip("distributed")
    run = run_example("sweep.py")
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert len(lines) == 11 and lines[-1] == "bit-identical to one process: True"


def test_novelty_on_the_digits_prints_each_detector_and_plots(tmp_path):
    pytest.importorskip("sklearn")
    pytest.importorskip("matplotlib")
    picture = tmp_path / "novelty.png"
    run = run_example("novelty.py", str(picture))
    assert run.returncode == 0, run.stderr
    table = [line.split() for line in run.stdout.splitlines()[1:4]]
    assert [row[0] for row in table] == ["KOVA", "IsolationForest", "KernelDensity"]
    assert all(0.9 < float(row[1]) <= 1.0 for row in table)
    assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
