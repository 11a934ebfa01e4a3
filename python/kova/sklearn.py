"""A scikit-learn estimator over a KOVA network, for on-line novelty and
density scoring. Needs scikit-learn (and so NumPy); the rest of the package
does not.

    >>> from sklearn.pipeline import make_pipeline
    >>> from sklearn.preprocessing import StandardScaler
    >>> from kova.sklearn import KovaNovelty
    >>> model = make_pipeline(StandardScaler(), KovaNovelty()).fit(normal)
    >>> model.predict(new)            # +1 normal, -1 novel
    >>> model.score_samples(new)      # higher is more normal
"""

from __future__ import annotations

from numbers import Integral, Real
from typing import Any, Dict, Optional

import numpy
from sklearn.base import BaseEstimator, OutlierMixin
from sklearn.utils._param_validation import Interval
from sklearn.utils.validation import check_is_fitted

from .network import Network

__all__ = ["KovaNovelty"]


class KovaNovelty(OutlierMixin, BaseEstimator):  # type: ignore[misc]
    """Novelty detection and density scoring with an on-line network of
    Gaussian kernels, in the conventions of IsolationForest and OneClassSVM:
    higher scores are more normal, predict gives +1 (normal) or -1 (novel).

    fit trains a new network on the rows; partial_fit goes on training the
    same one, one batch after another, so a stream is learnt as it comes.
    After each batch the network is maintained: widths shrunk to fit (if
    ``shrink``), weights recomputed, weak and old neurons removed.

    Parameters
    ----------
    overlap : float, default 0.5
        The activation of a new neuron at its nearest neighbour's centre,
        strictly between 0 and 1; higher gives wider, smoother neurons.
    threshold : float, default 0.6
        A row is absorbed by a neuron whose activation there exceeds it;
        elsewhere a neuron grows. Above 0; higher grows more neurons.
    weak_limit : float, default 0.0
        Neurons whose weight (share of all hits) is below it are removed
        after each batch; 0 removes none.
    max_age : int or None, default None
        Neurons born more than max_age rows before the last row are removed
        after each batch; None keeps them all.
    shrink : bool, default False
        Whether each batch ends by lowering every width to fit its nearest
        other centre.
    contamination : float, default 0.1
        The share of the last batch's rows that predict calls novel: the
        offset is that quantile of their scores. In (0, 0.5].

    Attributes
    ----------
    network_ : kova.Network
        The trained network.
    n_features_in_ : int
        Coordinates of a row, 1 to 100.
    offset_ : float
        decision_function(X) is score_samples(X) - offset_.

    Notes
    -----
    The defaults suit standardised data (each feature of mean 0 and
    standard deviation 1): no neuron is wider than a variance of 50, so on
    data spread over thousands of units the network grows a neuron per row
    and tells nothing apart. Put a
    StandardScaler before it in a Pipeline.

    score_samples is the natural log of the network's output at each row
    (Network.log_predict_many), the output being the weighted sum of the
    neurons' Gaussians, a density up to a constant factor. It is computed so
    that it does not underflow: rows far from every neuron, where the output
    itself is 0.0 for all of them, still rank by how far out they are. A
    network that pruning has left without neurons scores -inf everywhere,
    and predict calls every row novel.
    """

    _parameter_constraints: Dict[str, Any] = {
        "overlap": [Interval(Real, 0, 1, closed="neither")],
        "threshold": [Interval(Real, 0, None, closed="neither")],
        "weak_limit": [Interval(Real, 0, 1, closed="both")],
        "max_age": [Interval(Integral, 0, 2**31 - 1, closed="both"), None],
        "shrink": ["boolean"],
        "contamination": [Interval(Real, 0, 0.5, closed="right")],
    }

    def __init__(
        self,
        overlap: float = 0.5,
        threshold: float = 0.6,
        weak_limit: float = 0.0,
        max_age: Optional[int] = None,
        shrink: bool = False,
        contamination: float = 0.1,
    ) -> None:
        self.overlap = overlap
        self.threshold = threshold
        self.weak_limit = weak_limit
        self.max_age = max_age
        self.shrink = shrink
        self.contamination = contamination

    def fit(self, X: Any, y: Any = None) -> "KovaNovelty":
        """Trains a new network on the rows of X, in order.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features)
            Finite values; n_features from 1 to 100.
        y : ignored

        Returns
        -------
        self
        """
        self._validate_params()
        rows = self._validate_data(X, dtype=numpy.float64)
        self.network_ = self._new_network(rows.shape[1])
        return self._learn(rows)

    def partial_fit(self, X: Any, y: Any = None) -> "KovaNovelty":
        """Goes on training the network on the rows of X (a new one on the
        first call), as if they followed every row seen so far.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features)
        y : ignored

        Returns
        -------
        self
        """
        first = not hasattr(self, "network_")
        if first:
            self._validate_params()
        rows = self._validate_data(X, dtype=numpy.float64, reset=first)
        if first:
            self.network_ = self._new_network(rows.shape[1])
        return self._learn(rows)

    def score_samples(self, X: Any) -> Any:
        """The log of the network's output at each row: higher is more normal.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features)

        Returns
        -------
        numpy.ndarray of shape (n_samples,)
        """
        check_is_fitted(self, "network_")
        rows = self._validate_data(X, dtype=numpy.float64, reset=False)
        return self._scores(rows)

    def decision_function(self, X: Any) -> Any:
        """score_samples(X) - offset_: negative for the rows predict calls
        novel.

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features)

        Returns
        -------
        numpy.ndarray of shape (n_samples,)
        """
        return self.score_samples(X) - self.offset_

    def predict(self, X: Any) -> Any:
        """+1 for a normal row, -1 for a novel one (decision_function below 0).

        Parameters
        ----------
        X : array-like of shape (n_samples, n_features)

        Returns
        -------
        numpy.ndarray of int, shape (n_samples,)
        """
        return numpy.where(self.decision_function(X) < 0, -1, 1)

    def _new_network(self, input_size: int) -> Network:
        max_age = 2**31 - 1 if self.max_age is None else self.max_age
        return Network(input_size, self.overlap, self.threshold, self.weak_limit, max_age)

    def _learn(self, rows: Any) -> "KovaNovelty":
        net = self.network_
        net.train_many(rows)
        if self.shrink:
            net.shrink()
        net.compute_weights()
        if self.weak_limit > 0:
            net.kill_weak()
        if self.max_age is not None:
            net.kill_old()
        if len(net) == 0:
            self.offset_ = 0.0  # every score is -inf: every row is novel
        else:
            self.offset_ = float(numpy.quantile(self._scores(rows), self.contamination))
        return self

    def _scores(self, rows: Any) -> Any:
        # Pruning may leave no neuron: the output is then an empty sum, 0.0.
        if len(self.network_) == 0:
            return numpy.full(len(rows), -numpy.inf)
        return self.network_.log_predict_many(rows)
