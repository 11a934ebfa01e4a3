"""Child processes of a process whose threads are busy in library calls:
every start method of multiprocessing, and os.fork. A child that has not
finished within the time limit counts as hung."""

import multiprocessing
import os
import subprocess
import sys
import threading
import time

import numpy
import pytest

import kova

LIMIT = 5.0  # seconds a child may take
# A batch long enough that a busy thread spends most of its time inside the
# library, holding the network's lock, rather than waiting for the GIL.
ROWS = numpy.arange(8000.0).reshape(4000, 2) % 7
_inherited = None  # the parent's network, which a forked child inherits


def child_work(use_inherited):
    """Uses the inherited network (when there is one) and one of its own;
    exits with 0 when every call gave what it should."""
    ok = True
    if use_inherited:
        ok = _inherited.train([1.0, 2.0], t=1) >= 0.0 and len(_inherited) > 0
        _inherited.close()
    with kova.Network(2, 0.5, 0.7, 0.0, 100) as own:
        ok = ok and own.train([3.0, 4.0]) == 50.0 and own.predict([3.0, 4.0]) == 1.0
    os._exit(0 if ok else 1)


class BusyThreads:
    """Threads training the inherited network and creating, training and
    closing networks of their own until stopped."""

    def __init__(self, inherited):
        self._stop = threading.Event()
        self._threads = [
            threading.Thread(target=self._train, args=(inherited,)),
            threading.Thread(target=self._churn),
            threading.Thread(target=self._churn),
        ]
        for thread in self._threads:
            thread.start()

    def _train(self, net):
        t = 0
        while not self._stop.is_set():
            t += 1
            net.train([t % 7 * 0.5, t % 5 * 0.5], t=t)
            net.predict_many(ROWS)

    def _churn(self):
        while not self._stop.is_set():
            with kova.Network(2, 0.5, 0.7, 0.0, 100) as net:
                net.train([0.0, 1.0])

    def stop(self):
        self._stop.set()
        for thread in self._threads:
            thread.join()


@pytest.fixture
def busy_parent():
    global _inherited
    _inherited = kova.Network(2, 0.5, 0.7, 0.0, 100)
    busy = BusyThreads(_inherited)
    time.sleep(0.05)
    yield
    busy.stop()
    _inherited.close()
    _inherited = None


def run_children(method, trials):
    """Starts the children one after another; returns (hung, failed)."""
    context = multiprocessing.get_context(method)
    hung = failed = 0
    for _ in range(trials):
        child = context.Process(target=child_work, args=(method == "fork",))
        child.start()
        child.join(LIMIT)
        if child.is_alive():
            child.kill()
            child.join()
            hung += 1
        elif child.exitcode != 0:
            failed += 1
    return hung, failed


# A fresh interpreter per child makes spawn and forkserver slow, and neither
# copies the busy threads' locks, so a few children show that they work.
@pytest.mark.filterwarnings("ignore::DeprecationWarning")
@pytest.mark.parametrize("method, trials", [("fork", 200), ("spawn", 3), ("forkserver", 3)])
def test_children_of_every_start_method_use_networks(busy_parent, method, trials):
    assert run_children(method, trials) == (0, 0)


# A script of its own, so that each child ends as a program does: sys.exit
# runs the interpreter's shutdown and with it the finalizers of the networks
# it inherited, which call DestroyNet.
ONLY_EXITS = """
import os, sys, threading, time
import numpy
import kova

LIMIT, CHILDREN = float(sys.argv[1]), int(sys.argv[2])
inherited = [kova.Network(2, 0.5, 0.7, 0.0, 100) for _ in range(3)]
stop = threading.Event()

rows = numpy.arange(8000.0).reshape(4000, 2) % 7

def train(net):
    t = 0
    while not stop.is_set():
        t += 1
        net.train([t % 7 * 0.5, t % 5 * 0.5], t=t)
        net.predict_many(rows)

threads = [threading.Thread(target=train, args=(net,)) for net in inherited]
for thread in threads:
    thread.start()
exited = 0
for _ in range(CHILDREN):
    pid = os.fork()
    if pid == 0:
        sys.exit(0)
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            exited += os.waitstatus_to_exitcode(status) == 0
            break
        time.sleep(0.001)
    else:
        os.kill(pid, 9)
        os.waitpid(pid, 0)
stop.set()
for thread in threads:
    thread.join()
print(exited)
"""


def test_forked_children_that_only_exit_finalize_their_networks():
    children = 50
    done = subprocess.run(
        [sys.executable, "-W", "ignore::DeprecationWarning", "-c", ONLY_EXITS, str(LIMIT), str(children)],
        capture_output=True,
        text=True,
        timeout=children * LIMIT + 60,
        env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)},
        check=True,
    )
    assert int(done.stdout) == children
