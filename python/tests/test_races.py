"""Threads racing on one network: snapshots taken while it grows, default
time stamps from many threads, exceptions while neurons come and go, and the
first use of the package from many threads at once."""

import copy
import os
import pickle
import subprocess
import sys
import threading
from pathlib import Path

import numpy as np
import pytest

import kova


def growing_network():
    # A threshold of 1 grows a neuron for every input: the snapshot's size
    # changes with every training step.
    return kova.Network(2, 0.5, 1.0, 0.0, 10**6)


def in_background(work, stop):
    """Runs work() over and over on a thread until stop is set."""

    def loop():
        while not stop.is_set():
            work()

    thread = threading.Thread(target=loop)
    thread.start()
    return thread


def saved_and_loaded(net, tmp_path):
    path = tmp_path / "net.kova"
    net.save(path)
    return kova.Network.load(path)


SNAPSHOT_PATHS = {
    "to_bytes": lambda net, _: kova.Network.from_bytes(net.to_bytes()),
    "save": saved_and_loaded,
    "pickle": lambda net, _: pickle.loads(pickle.dumps(net)),
    "copy": lambda net, _: copy.copy(net),
    "deepcopy": lambda net, _: copy.deepcopy(net),
}


@pytest.mark.parametrize("take", SNAPSHOT_PATHS.values(), ids=SNAPSHOT_PATHS.keys())
def test_every_snapshot_taken_while_the_network_grows_loads(take, tmp_path):
    net = growing_network()
    rng = np.random.default_rng(7)
    stop = threading.Event()

    def grow_then_cut():
        # Kept between 500 and 1,000 neurons: a training step is far faster
        # than a snapshot of a large network, which would grow without end.
        net.train(rng.uniform(-1e3, 1e3, 2))
        if len(net) >= 1000:
            for _ in range(500):
                net.delete_neuron(0)

    trainer = in_background(grow_then_cut, stop)
    try:
        sizes = set()
        for _ in range(300):
            twin = take(net, tmp_path)  # raises if the bytes do not load
            sizes.add(len(twin))
            twin.close()
    finally:
        stop.set()
        trainer.join()
    assert len(sizes) > 10  # the network did change under the snapshots
    net.close()


def test_threads_training_with_default_stamps_each_take_their_own():
    net = growing_network()
    per_thread = 2000
    rng = np.random.default_rng(3)
    points = rng.uniform(-1e4, 1e4, (4, per_thread, 2))

    def one_at_a_time(rows):
        for row in rows:
            net.train(row)

    def in_batches(rows):
        for first in range(0, len(rows), 100):
            net.train_many(rows[first : first + 100])

    workers = [one_at_a_time, one_at_a_time, one_at_a_time, in_batches]
    threads = [threading.Thread(target=w, args=(p,)) for w, p in zip(workers, points)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    births = net.births()
    assert len(births) == 4 * per_thread
    assert sorted(births) == list(range(1, 4 * per_thread + 1))
    assert net.clock == 4 * per_thread
    net.close()


def exceptions_while_neurons_change(read):
    """The exceptions read(net) raises while another thread trains and
    deletes neurons, by type."""
    net = kova.Network(1, 0.5, 1.0, 0.0, 10**6)
    net.train_many(np.arange(5.0)[:, None])
    stop = threading.Event()

    def churn():
        net.train([float(np.random.uniform(-1e3, 1e3))])
        try:
            net.delete_neuron(0)
            net.delete_neuron(0)
        except kova.KovaIndexError:
            pass

    churner = in_background(churn, stop)
    raised = set()
    try:
        for _ in range(20000):
            try:
                read(net)
            except Exception as error:  # every type is counted, none escapes
                raised.add(type(error))
    finally:
        stop.set()
        churner.join()
        net.close()
    return raised


READS = {
    "gaussian": lambda net: net.gaussian(0, 1),
    "neuron(-1)": lambda net: net.neuron(-1),
    "neuron(1)": lambda net: net.neuron(1),
    "widths": lambda net: net.widths(),
    "delete_neuron": lambda net: net.delete_neuron(1),
}


@pytest.mark.parametrize("read", READS.values(), ids=READS.keys())
def test_reads_racing_deletions_raise_only_index_errors(read):
    assert exceptions_while_neurons_change(read) <= {kova.KovaIndexError}


FIRST_USE = """
import sys, threading
sys.path.insert(0, {package!r})
import kova
net = kova.Network(2, 0.5, 0.9, 0.0, 10)
start = threading.Barrier(9)
failures = []

def importer():
    start.wait()
    import numpy

def user():
    start.wait()
    try:
        for _ in range(200):
            net.train([0.5, 0.5])
            net.predict((0.5, 0.5))
    except Exception as error:
        failures.append(repr(error))

threads = [threading.Thread(target=importer)] + [threading.Thread(target=user) for _ in range(8)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(failures)
"""


def test_first_use_from_many_threads_while_numpy_is_imported():
    package = str(Path(kova.__file__).parents[1])
    script = FIRST_USE.format(package=package)
    for _ in range(8):  # each a fresh interpreter, NumPy not yet imported
        run = subprocess.run(
            [sys.executable, "-c", script], capture_output=True, text=True, env=os.environ
        )
        assert run.returncode == 0, run.stderr
        assert run.stdout.strip() == "[]"
