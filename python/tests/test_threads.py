"""Networks used from several Python threads at once, with no lock in the
package: the library serialises the calls on one network itself."""

import gc
import threading

import kova
from kova.codes import UNKNOWN_KEY


def run_threads(targets):
    threads = [threading.Thread(target=target) for target in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def program(seed):
    """Trains and reads a network of its own; returns everything it saw."""
    with kova.Network(3, 0.5, 0.7, 0.01, 50) as net:
        seen = []
        for t in range(1, 400):
            x = [(seed * 5 + t * 7 + k * 3) % 11 * 0.75 for k in range(3)]
            seen.append(net.train(x))
            if t % 9 == 0:
                seen.append(net.predict([x[2], x[0], x[1]]))
            if t % 50 == 0:
                net.kill_old()
        seen += net.widths() + net.hits() + net.weights()
        return seen


def test_threads_on_their_own_networks_see_what_one_thread_sees():
    alone = [program(seed) for seed in range(6)]
    together = [None] * 6

    def worker(seed):
        together[seed] = program(seed)

    run_threads([lambda seed=seed: worker(seed) for seed in range(6)])
    assert together == alone
    assert kova.network_count() == 0


def test_threads_training_one_network_lose_no_hit():
    with kova.Network(2, 0.5, 0.5, 0.0, 100) as net:

        def trainer(seed):
            for t in range(500):
                net.train([(seed * 3 + t) % 17 * 0.6, t % 13 * 0.6], t=t)

        run_threads([lambda seed=seed: trainer(seed) for seed in range(4)])
        assert sum(net.hits()) == 4 * 500


def test_closing_a_network_that_another_thread_uses_is_safe():
    net = kova.Network(2, 0.5, 0.9, 0.0, 100)
    started = threading.Event()
    outcomes = set()

    def user():
        for t in range(1, 5000):
            try:
                net.train([t % 10, t % 7])
                net.predict([1.0, 2.0])
                outcomes.add("result")
            except kova.KovaError as error:
                outcomes.add(error.code)
                return
            finally:
                started.set()

    thread = threading.Thread(target=user)
    thread.start()
    started.wait()
    net.close()
    thread.join()
    # Each call either ran or found the network gone; nothing else.
    assert outcomes <= {"result", UNKNOWN_KEY} and UNKNOWN_KEY in outcomes
    assert net.closed and kova.network_count() == 0


def test_networks_collected_on_any_thread_are_destroyed():
    def churn():
        for _ in range(200):
            kova.Network(1, 0.5, 0.5, 0.0, 10).train([1.0])

    run_threads([churn] * 4)
    gc.collect()
    assert kova.network_count() == 0
