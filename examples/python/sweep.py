"""A parameter sweep trained in parallel by dask.distributed, gathered back
as snapshots, and checked bit for bit against the same sweep in this process.

Each task trains one network on the drift stream of examples/data with the
maintenance of the README's worked example and returns its snapshot; the
snapshots are the results, small and loadable anywhere.

    PYTHONPATH=build/release/python python3 examples/python/sweep.py
"""

from __future__ import annotations

import itertools
import sys
from pathlib import Path
from typing import Dict, List, Tuple

import numpy as np
from distributed import Client, LocalCluster

import kova

STREAM = Path(__file__).resolve().parents[1] / "data" / "drift.csv"
OVERLAPS = (0.3, 0.5, 0.7)
THRESHOLDS = (0.4, 0.6, 0.8)

Setting = Tuple[float, float]


def train(stream: np.ndarray, overlap: float, threshold: float) -> bytes:
    """One network of the sweep, trained on the stream 250 points at a time,
    maintained after each; returns its snapshot."""
    with kova.Network(2, overlap, threshold, 0.002, 2000) as net:
        for first in range(0, len(stream), 250):
            chunk = stream[first : first + 250]
            net.train_many(chunk[:, 1:], t=chunk[:, 0].astype(np.int32))
            net.shrink()
            net.compute_weights()
            net.kill_weak()
            net.kill_old()
        return net.to_bytes()


def sweep_here(stream: np.ndarray, settings: List[Setting]) -> Dict[Setting, bytes]:
    return {s: train(stream, *s) for s in settings}


def sweep_on(client: Client, stream: np.ndarray, settings: List[Setting]) -> Dict[Setting, bytes]:
    """Each setting a task on the cluster; the stream is sent once."""
    shared = client.scatter(stream, broadcast=True)
    futures = [client.submit(train, shared, *s, pure=False) for s in settings]
    return dict(zip(settings, client.gather(futures)))


def main() -> int:
    stream = np.loadtxt(STREAM, delimiter=",", skiprows=1)
    settings = list(itertools.product(OVERLAPS, THRESHOLDS))
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        with Client(cluster) as client:
            spread = sweep_on(client, stream, settings)
    alone = sweep_here(stream, settings)
    print("overlap threshold neurons output at (0, 0)")
    for (overlap, threshold), snapshot in spread.items():
        with kova.Network.from_bytes(snapshot) as net:
            print(f"{overlap:7} {threshold:9} {len(net):7} {net.predict([0.0, 0.0]):.6g}")
    same = spread == alone
    print("bit-identical to one process:", same)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
