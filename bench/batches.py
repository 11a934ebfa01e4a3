#!/usr/bin/env python3
"""Times the Python batches against a C host's loops of one-row calls, in one
run, on the same rows, and checks that both give the same bits.

Usage: batches.py BUILD_DIR RESULTS.json [--rows N] [--repetitions R]

The stream is two-dimensional and drifts: its centre circles the plane while
points scatter around it, so the network keeps growing neurons where the
centre goes and absorbing points where it has been. Python trains with
train_many in chunks of 10,000 rows, then predicts on a 200 x 200 grid with
one predict_many; kova_batch_loops times TrainNet and GetPredict called row
by row from C (and the batch entry points from C). Each time is the median
of the repetitions, each on a fresh network.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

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
    with kova.Network(2, OVERLAP, THRESHOLD, 0.0, 1_000_000) as net:
        start = time.perf_counter()
        trained = [net.train_many(rows[i : i + CHUNK]) for i in range(0, len(rows), CHUNK)]
        train = time.perf_counter() - start
        start = time.perf_counter()
        predicted = net.predict_many(cells)
        predict = time.perf_counter() - start
        neurons = len(net)
    return train, predict, np.concatenate(trained + [predicted]), neurons


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("results")
    parser.add_argument("--rows", type=int, default=200_000)
    parser.add_argument("--repetitions", type=int, default=5)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build_dir, "python"))
    import kova

    rows, cells = drifting_stream(args.rows), grid()
    work = os.path.dirname(os.path.abspath(args.results))
    paths = {name: os.path.join(work, f"batches-{name}.bin") for name in ("rows", "grid", "c")}
    rows.tofile(paths["rows"])
    cells.tofile(paths["grid"])
    loops = os.path.join(args.build_dir, "bench", "kova_batch_loops")
    done = subprocess.run(
        [loops, paths["rows"], paths["grid"], repr(OVERLAP), repr(THRESHOLD), str(CHUNK),
         str(args.repetitions), paths["c"]],
        capture_output=True, text=True,
    )
    if done.returncode != 0:
        sys.exit(f"kova_batch_loops failed: {done.stdout}{done.stderr}")
    c = json.loads(done.stdout)

    runs = [python_run(kova, rows, cells) for _ in range(args.repetitions)]
    expected = np.fromfile(paths["c"])
    same = all(r[2].tobytes() == expected.tobytes() for r in runs)
    results = {
        "rows": args.rows,
        "chunk": CHUNK,
        "grid": GRID_SIDE * GRID_SIDE,
        "neurons": runs[0][3],
        "repetitions": args.repetitions,
        "c": c,
        "train_many": statistics.median(r[0] for r in runs),
        "predict_many": statistics.median(r[1] for r in runs),
        "same": same and c["same"],
    }
    with open(args.results, "w") as f:
        json.dump(results, f, indent=1)
    print(json.dumps(results))
    if not results["same"]:
        sys.exit("batches: the results differ from the loops of one-row calls")


if __name__ == "__main__":
    main()
