#!/usr/bin/env python3
"""Times the Python batches against a C host's loops of one-row calls, in one
run, on the same rows, and checks that both give the same bits.

Usage: batches.py BUILD_DIR RESULTS.json [--rows N] [--repetitions R]

The stream is two-dimensional and drifts: its centre circles the plane while
points scatter around it, so the network keeps growing neurons where the
centre goes and absorbing points where it has been. Python trains with
train_many in chunks of 10,000 rows, then predicts on a 200 x 200 grid with
one predict_many; kova_batch_loops times TrainNet and GetPredict called row
by row from C (and the batch entry points from C). The three take turns,
one repetition each, each in a process of its own. Each time is the
fastest of its repetitions: on a machine shared with other work a process
may run on a core that others keep busy, which slows it by up to half, and
the fastest run is the one least disturbed.
"""

import argparse
import json
import os
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

CHUNK = 10_000
GRID_SIDE = 200
OVERLAP, THRESHOLD = 0.5, 0.6


def drifting_stream(rows):
    rng = np.random.default_rng(20261218)
    phase = np.linspace(0.0, 6.0 * np.pi, rows)
    centres = np.column_stack((30.0 * np.cos(phase), 20.0 * np.sin(1.5 * phase)))
    return np.ascontiguousarray(centres + rng.normal(0.0, 2.0, size=(rows, 2)))


def grid():
    axis = np.linspace(-40.0, 40.0, GRID_SIDE)
    xs, ys = np.meshgrid(axis, axis)
    return np.ascontiguousarray(np.column_stack((xs.ravel(), ys.ravel())))


def python_run(kova, rows, cells):
    """Times one repetition; returns (train s, predict s, results, neurons)."""
    with kova.Network(2, OVERLAP, THRESHOLD, 0.0, 1_000_000) as net:
        start = time.perf_counter()
        trained = [net.train_many(rows[i : i + CHUNK]) for i in range(0, len(rows), CHUNK)]
        train = time.perf_counter() - start
        start = time.perf_counter()
        predicted = net.predict_many(cells)
        predict = time.perf_counter() - start
        neurons = len(net)
    return train, predict, np.concatenate(trained + [predicted]), neurons


def one_python_run(build_dir, paths):
    """One repetition in this process, on the rows of the files; the results
    go to paths["python"], the times to standard output."""
    sys.path.insert(0, os.path.join(build_dir, "python"))
    import kova

    rows = np.fromfile(paths["rows"]).reshape(-1, 2)
    cells = np.fromfile(paths["grid"]).reshape(-1, 2)
    train, predict, results, neurons = python_run(kova, rows, cells)
    results.tofile(paths["python"])
    print(json.dumps({"train": train, "predict": predict, "neurons": neurons}))


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{command[0]} failed: {done.stdout}{done.stderr}")
    return json.loads(done.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("results")
    parser.add_argument("--rows", type=int, default=200_000)
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--python-run", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    work = os.path.dirname(os.path.abspath(args.results))
    paths = {
        name: os.path.join(work, f"batches-{name}.bin")
        for name in ("rows", "grid", "loop", "c_many", "python")
    }
    if args.python_run:
        one_python_run(args.build_dir, paths)
        return

    rows, cells = drifting_stream(args.rows), grid()
    rows.tofile(paths["rows"])
    cells.tofile(paths["grid"])
    loops = os.path.join(args.build_dir, "bench", "kova_batch_loops")
    c_side = [paths["rows"], paths["grid"], repr(OVERLAP), repr(THRESHOLD), str(CHUNK)]
    commands = {
        "loop": [loops, "loops", *c_side, paths["loop"]],
        "c_many": [loops, "batches", *c_side, paths["c_many"]],
        "python": [sys.executable, os.path.abspath(__file__), args.build_dir, args.results,
                   "--python-run"],
    }
    times = {way: [] for way in commands}
    same = True
    for _ in range(args.repetitions):
        for way, command in commands.items():
            times[way].append(run(command))
        expected = Path(paths["loop"]).read_bytes()
        same = same and all(Path(paths[w]).read_bytes() == expected for w in ("c_many", "python"))
    fastest = {
        way: {part: min(r[part] for r in runs) for part in ("train", "predict")}
        for way, runs in times.items()
    }
    c = {
        "train_loop": fastest["loop"]["train"],
        "predict_loop": fastest["loop"]["predict"],
        "train_many": fastest["c_many"]["train"],
        "predict_many": fastest["c_many"]["predict"],
    }
    results = {
        "rows": args.rows,
        "chunk": CHUNK,
        "grid": GRID_SIDE * GRID_SIDE,
        "neurons": times["python"][0]["neurons"],
        "repetitions": args.repetitions,
        "c": c,
        "train_many": fastest["python"]["train"],
        "predict_many": fastest["python"]["predict"],
        "same": same,
    }
    with open(args.results, "w") as f:
        json.dump(results, f, indent=1)
    print(json.dumps(results))
    if not results["same"]:
        sys.exit("batches: the results differ from the loops of one-row calls")


if __name__ == "__main__":
    main()
