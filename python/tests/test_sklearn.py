"""kova.sklearn.KovaNovelty as scikit-learn sees it: its estimator checks,
pipelines, grid search, clones and pickles, and the network it trains."""

import pickle
import warnings

import numpy as np
import pytest

sklearn = pytest.importorskip("sklearn")
from sklearn.base import clone  # noqa: E402
from sklearn.model_selection import GridSearchCV, StratifiedKFold  # noqa: E402
from sklearn.pipeline import make_pipeline  # noqa: E402
from sklearn.preprocessing import StandardScaler  # noqa: E402
from sklearn.utils.estimator_checks import check_estimator  # noqa: E402

import kova  # noqa: E402
from kova.sklearn import KovaNovelty  # noqa: E402


def normal_and_novel(seed=0, scale=1.0):
    rng = np.random.default_rng(seed)
    normal = rng.normal(size=(400, 3))
    novel = rng.uniform(-6, 6, size=(40, 3))
    novel = novel[np.linalg.norm(novel, axis=1) > 4]
    return normal * scale, novel * scale


def test_scikit_learn_estimator_checks_pass():
    with warnings.catch_warnings():
        warnings.simplefilter("error", category=sklearn.exceptions.SkipTestWarning)
        check_estimator(KovaNovelty())


def test_scores_and_predictions_follow_the_novelty_detectors_conventions():
    normal, novel = normal_and_novel()
    model = KovaNovelty(contamination=0.05).fit(normal)
    assert model.n_features_in_ == 3 and isinstance(model.network_, kova.Network)
    assert np.mean(model.predict(normal) == -1) == pytest.approx(0.05, abs=0.01)
    assert set(model.predict(novel)) == {-1}
    assert model.score_samples(normal).mean() > model.score_samples(novel).mean()
    assert np.array_equal(model.decision_function(novel), model.score_samples(novel) - model.offset_)


def test_a_pipeline_with_a_scaler_undoes_the_data_scale_trap():
    normal, novel = normal_and_novel(scale=1000.0)
    more_normal = np.random.default_rng(9).normal(size=(200, 3)) * 1000.0
    bare = KovaNovelty().fit(normal)
    assert len(bare.network_) == len(normal)  # a neuron per row, each too narrow
    assert set(bare.predict(more_normal)) == {-1}  # so every new row is novel
    piped = make_pipeline(StandardScaler(), KovaNovelty()).fit(normal)
    assert np.mean(piped.predict(more_normal) == -1) < 0.2
    assert set(piped.predict(novel)) == {-1}


def test_grid_search_over_overlap_and_threshold():
    normal, novel = normal_and_novel(seed=1)
    rows = np.vstack([normal, novel])
    labels = np.r_[np.ones(len(normal)), -np.ones(len(novel))]
    grid = {"kovanovelty__overlap": [0.3, 0.6], "kovanovelty__threshold": [0.4, 0.8]}
    search = GridSearchCV(
        make_pipeline(StandardScaler(), KovaNovelty()), grid, scoring="roc_auc", cv=StratifiedKFold(3, shuffle=True, random_state=0)
    ).fit(rows, labels)
    assert len(search.cv_results_["params"]) == 4
    assert search.best_score_ > 0.9


def maintained_by_hand(batches, **params):
    """What KovaNovelty's partial_fit does, as Network calls."""
    net = kova.Network(2, params["overlap"], params["threshold"], params["weak_limit"], params["max_age"])
    for batch in batches:
        net.train_many(batch)
        net.shrink()
        net.compute_weights()
        net.kill_weak()
        net.kill_old()
    return net


def test_partial_fit_trains_one_network_batch_after_batch():
    rng = np.random.default_rng(5)
    batches = [rng.normal(loc=k, size=(200, 2)) for k in range(4)]
    params = dict(overlap=0.4, threshold=0.7, weak_limit=0.01, max_age=300)
    model = KovaNovelty(shrink=True, **params)
    for batch in batches[:2]:
        model.partial_fit(batch)
    resumed = pickle.loads(pickle.dumps(model))  # the clock goes along
    for batch in batches[2:]:
        resumed.partial_fit(batch)
    expected = maintained_by_hand(batches, **params)
    assert resumed.network_.to_bytes() == expected.to_bytes()
    assert resumed.network_.clock == 800


def test_clones_are_unfitted_and_refits_start_afresh():
    rows = np.random.default_rng(2).normal(size=(100, 2))
    model = KovaNovelty(overlap=0.3, max_age=50).fit(rows)
    twin = clone(model)
    assert twin.get_params() == model.get_params() and not hasattr(twin, "network_")
    first = model.network_.to_bytes()
    assert model.fit(rows).network_.to_bytes() == first


def test_a_network_pruned_to_no_neuron_calls_every_row_novel():
    rows = np.random.default_rng(2).normal(size=(300, 2))
    model = KovaNovelty(max_age=50).fit(rows)  # every neuron grew early on
    assert len(model.network_) == 0
    assert set(model.score_samples(rows)) == {-np.inf}
    assert set(model.predict(rows)) == {-1}
