"""Child processes of a process whose threads are busy in library calls:
every start method of multiprocessing, and os.fork. A child that has not
finished within the time limit counts as hung."""

import atexit
import multiprocessing
import os
import threading
import time

import pytest

import kova

LIMIT = 5.0  # seconds a child may take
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
            net.predict([1.0, 1.0])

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
@pytest.mark.parametrize("method, trials", [("fork", 100), ("spawn", 3), ("forkserver", 3)])
def test_children_of_every_start_method_use_networks(busy_parent, method, trials):
    assert run_children(method, trials) == (0, 0)


def wait_or_kill(pid):
    """True when the child exited with 0 within the limit."""
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status) == 0
        time.sleep(0.001)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return False


@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_forked_child_that_only_exits_finalizes_networks(busy_parent):
    """The child runs the exit handlers, as the interpreter does when it
    ends, and with them the finalizers that destroy the inherited networks."""
    exited = 0
    for _ in range(50):
        pid = os.fork()
        if pid == 0:
            atexit._run_exitfuncs()
            os._exit(0)
        exited += wait_or_kill(pid)
    assert exited == 50
