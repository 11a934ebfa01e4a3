"""Novelty detection on real data: one class of scikit-learn's digits as
normal, every other digit as novel. KOVA beside the two detectors a Python
user would reach for instead, IsolationForest and KernelDensity, each in a
pipeline after a StandardScaler, trained on half of the normal class and
scored on the rest of the data. Prints each one's ROC AUC (its mean over
the ten choices of the normal digit) and the time it took to train and
score, and plots the AUC of every choice.

    PYTHONPATH=build/release/python python3 examples/python/novelty.py [novelty.png]
"""

from __future__ import annotations

import sys
import time
from typing import Any, Callable, Dict, List, Tuple

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from sklearn.datasets import load_digits  # noqa: E402
from sklearn.ensemble import IsolationForest  # noqa: E402
from sklearn.metrics import roc_auc_score  # noqa: E402
from sklearn.neighbors import KernelDensity  # noqa: E402
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import StandardScaler  # noqa: E402

from kova.sklearn import KovaNovelty  # noqa: E402

DETECTORS: Dict[str, Callable[[], Any]] = {
    "KOVA": lambda: KovaNovelty(),
    "IsolationForest": lambda: IsolationForest(random_state=0),
    "KernelDensity": lambda: KernelDensity(bandwidth="scott"),
}


def task(X: np.ndarray, y: np.ndarray, digit: int) -> Tuple[np.ndarray, np.ndarray, np.ndarray]:
    """Training rows (half of the digit's), test rows and their truth (1 for
    the normal digit)."""
    normal = np.flatnonzero(y == digit)
    np.random.default_rng(digit).shuffle(normal)
    half = len(normal) // 2
    test = np.r_[normal[half:], np.flatnonzero(y != digit)]
    return X[normal[:half]], X[test], (y[test] == digit).astype(int)


def evaluate(make: Callable[[], Any], X: np.ndarray, y: np.ndarray) -> Tuple[List[float], float]:
    """The ROC AUC for each normal digit, and the seconds all ten took."""
    aucs, seconds = [], 0.0
    for digit in range(10):
        train, test, truth = task(X, y, digit)
        start = time.perf_counter()
        scores = make_pipeline(StandardScaler(), make()).fit(train).score_samples(test)
        seconds += time.perf_counter() - start
        aucs.append(roc_auc_score(truth, scores))
    return aucs, seconds


def main(picture: str) -> None:
    X, y = load_digits(return_X_y=True)
    results = {name: evaluate(make, X, y) for name, make in DETECTORS.items()}
    print(f"{'detector':16} {'mean ROC AUC':>12} {'seconds':>8}")
    for name, (aucs, seconds) in results.items():
        print(f"{name:16} {np.mean(aucs):12.3f} {seconds:8.3f}")
    figure, ax = plt.subplots(figsize=(8, 4))
    for k, (name, (aucs, _)) in enumerate(results.items()):
        ax.bar(np.arange(10) + (k - 1) * 0.27, aucs, width=0.27, label=name)
    ax.set(xlabel="normal digit", ylabel="ROC AUC", xticks=range(10), ylim=(0.8, 1.0))
    ax.legend(loc="upper left", bbox_to_anchor=(1, 1))
    figure.savefig(picture, bbox_inches="tight")
    print("plotted:", picture)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "novelty.png")
