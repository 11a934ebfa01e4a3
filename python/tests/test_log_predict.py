"""log_predict and log_predict_many: the log of the output where the output
itself underflows, as a novelty score on scaled data."""

import math

import numpy as np
import pytest

import kova

sklearn = pytest.importorskip("sklearn")
from sklearn.datasets import load_digits  # noqa: E402
from sklearn.metrics import roc_auc_score  # noqa: E402


def novelty_scores(normal_train, test, score):
    """score(net, test) of a network trained on the normal rows."""
    with kova.Network(normal_train.shape[1], 0.5, 0.999, 0.0, 10**6) as net:
        net.train_many(normal_train)
        return score(net, test)


def mean_auc(score):
    """The mean ROC AUC over the ten digits, each in turn the normal class,
    on the digits standardised and multiplied by 1,000: trained on the first
    80 % of that digit's images, scored on every other image."""
    digits = load_digits()
    x = digits.data
    spread = x.std(axis=0)
    x = (x - x.mean(axis=0)) / np.where(spread > 0, spread, 1.0) * 1000.0
    aucs = []
    for digit in range(10):
        normal = np.flatnonzero(digits.target == digit)
        train = normal[: len(normal) * 4 // 5]
        test = np.setdiff1d(np.arange(len(x)), train)
        scores = novelty_scores(np.ascontiguousarray(x[train]), np.ascontiguousarray(x[test]), score)
        aucs.append(roc_auc_score(digits.target[test] == digit, scores))
    return float(np.mean(aucs))


def test_log_predict_ranks_novelty_where_the_output_underflows():
    assert mean_auc(lambda net, rows: net.predict_many(rows)) == 0.5
    assert mean_auc(lambda net, rows: net.log_predict_many(rows)) >= 0.95


def test_log_predict_is_a_log_sum_exp_of_the_network():
    """NumPy's log-sum-exp of the network's own centres, widths and weights,
    where every activation underflows."""
    rng = np.random.default_rng(3)
    rows = rng.normal(size=(30, 8)) * 1000.0
    with kova.Network(8, 0.5, 0.999, 0.0, 10**6) as net:
        net.train_many(rows[:20])
        logs = net.log_predict_many(rows[20:])
        centres = np.array(net.centres())
        widths = np.array(net.widths())
        weights = np.array(net.weights())
    for row, log in zip(rows[20:], logs):
        e = -0.5 * ((row - centres) ** 2).sum(axis=1) / widths
        top = e.max()
        assert log == pytest.approx(top + math.log((weights * np.exp(e - top)).sum()), rel=1e-12)


def test_log_predict_is_the_batch_row_by_row_and_the_log_of_predict():
    rng = np.random.default_rng(5)
    rows = rng.normal(size=(40, 3))
    with kova.Network(3, 0.5, 0.999, 0.0, 10**6) as net:
        net.train_many(rows)
        many = net.log_predict_many(rows * 0.5)
        one = [net.log_predict(r) for r in rows * 0.5]
        assert [float(v).hex() for v in many] == [v.hex() for v in one]
        for r, log in zip(rows * 0.5, one):
            assert log == pytest.approx(math.log(net.predict(r)), rel=1e-12)
        assert math.isfinite(net.log_predict(rows[0] * 1e6))
        assert net.predict(rows[0] * 1e6) == 0.0


def test_log_predict_without_neurons_raises():
    with kova.Network(2, 0.5, 0.9, 0.0, 100) as net:
        with pytest.raises(kova.KovaError):
            net.log_predict([0.0, 0.0])
        with pytest.raises(kova.KovaError):
            net.log_predict_many(np.zeros((3, 2)))
