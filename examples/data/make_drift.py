#!/usr/bin/env python3
"""Writes drift.csv, the demo's stream of two-dimensional points.

6000 points, one per time stamp t = 1..6000, drawn from a mixture whose
parts change over the stream:
  - "north-west", a cluster that stays at (-20, 20) throughout;
  - "wanderer", a cluster that moves at constant speed from (-24, -24) to
    (24, -16);
  - "north-east", a cluster at (20, 20) that fades out around t = 3000;
  - "centre", a cluster at (4, 0) that fades in around t = 3000;
  - background points, 3 in 100, spread evenly over the plane
    [-40, 40] x [-40, 40].
Clusters are round Gaussians of standard deviation 3.2, a scale at which a
network's first neuron (width 50, a standard deviation of about 7) covers
about one cluster. The draw uses
Python's Mersenne Twister seeded with 2024 and the Box-Muller transform, and
coordinates are written with four decimals, so the file is the same on every
machine: `python3 examples/data/make_drift.py > examples/data/drift.csv`.
"""

import math
import random
import sys

COUNT = 6000
SPREAD = 3.2
BACKGROUND = 0.03  # share of points that belong to no cluster


def fade(s: float, start: float, end: float) -> float:
    """0 before start, 1 after end, linear in between."""
    return min(1.0, max(0.0, (s - start) / (end - start)))


def clusters(s: float):
    """(weight, centre) of each cluster at stream position s in (0, 1]."""
    return [
        (1.0, (-20.0, 20.0)),
        (1.0, (-24.0 + 48.0 * s, -24.0 + 8.0 * s)),
        (1.0 - fade(s, 0.4, 0.6), (20.0, 20.0)),
        (fade(s, 0.4, 0.6), (4.0, 0.0)),
    ]


def gauss_pair(rng: random.Random):
    radius = math.sqrt(-2.0 * math.log(1.0 - rng.random()))
    angle = 2.0 * math.pi * rng.random()
    return radius * math.cos(angle), radius * math.sin(angle)


def point(rng: random.Random, s: float):
    if rng.random() < BACKGROUND:
        return rng.uniform(-40.0, 40.0), rng.uniform(-40.0, 40.0)
    parts = clusters(s)
    pick = rng.random() * sum(weight for weight, _ in parts)
    for weight, (cx, cy) in parts:
        pick -= weight
        if pick < 0.0:
            break
    dx, dy = gauss_pair(rng)
    return cx + SPREAD * dx, cy + SPREAD * dy


def main() -> None:
    rng = random.Random(2024)
    out = sys.stdout
    out.write("t,x,y\n")
    for t in range(1, COUNT + 1):
        x, y = point(rng, t / COUNT)
        out.write(f"{t},{x:.4f},{y:.4f}\n")


if __name__ == "__main__":
    main()
