"""A Network's life, the values it accepts and what it reads back."""

import gc
import math
import threading

import numpy as np
import pytest

import kova
from kova.codes import UNKNOWN_KEY


def trained(points, input_size=2, threshold=0.9, **kwargs) -> kova.Network:
    net = kova.Network(input_size, 0.5, threshold, 0.01, 100, **kwargs)
    for x in points:
        net.train(x)
    return net


def test_networks_are_registered_in_creation_order_and_destroyed_on_close():
    first, second, third = (trained([], name=n) for n in "abc")
    assert kova.network_count() == 3
    assert kova.networks() == [first, second, third]
    first.close()
    first.close()  # closing twice does nothing
    assert kova.networks() == [second, third]
    assert [second.index, third.index] == [0, 1]
    second.close()
    third.close()
    assert kova.network_count() == 0


def test_networks_with_the_same_name_are_still_distinct():
    one, other = trained([(0, 0)], name="same"), trained([(5, 5), (9, 9)], name="same")
    with one, other:
        assert (len(one), len(other)) == (1, 2)
        assert one.centres() == [[0.0, 0.0]]


def test_leaving_a_with_block_destroys_the_network_even_on_error():
    with pytest.raises(RuntimeError):
        with trained([(1, 2)]) as net:
            assert kova.network_count() == 1
            raise RuntimeError
    assert net.closed and kova.network_count() == 0


def test_collected_network_is_destroyed():
    net = trained([(1, 2)])
    assert kova.network_count() == 1
    del net
    gc.collect()
    assert kova.network_count() == 0


def test_closed_network_refuses_every_call():
    net = trained([(0, 0)])
    net.close()
    assert repr(net) == "<kova.Network 'kova', closed>"
    calls = [
        len,
        lambda n: n.train((0, 0)),
        lambda n: n.predict((0, 0)),
        lambda n: n.widths(),
        lambda n: n.neuron(0),
        lambda n: n.kill_old(5),
        lambda n: n.delete_neuron(0),
    ]
    for call in calls:
        with pytest.raises(kova.KovaError, match="is closed") as caught:
            call(net)
        assert caught.value.code == UNKNOWN_KEY


def test_read_backs_describe_every_neuron():
    with trained([(0, 0), (0, 0), (3, 4)], threshold=0.9) as net:
        net.compute_weights()
        assert len(net) == 2 and net.input_size == 2
        assert net.centres() == [[0.0, 0.0], [3.0, 4.0]]
        width = 25.0 / (-2.0 * math.log(0.5))
        assert net.widths() == [50.0, width]
        assert net.hits() == [2, 1]
        assert net.weights() == [2 / 3, 1 / 3]
        assert net.neuron(1) == kova.Neuron((3.0, 4.0), width, 1, 1 / 3)
        assert net.staged_input() == [3.0, 4.0]
        assert repr(net) == "<kova.Network 'kova', input size 2, 2 neurons>"


def test_read_backs_as_arrays_keep_their_shape_when_empty():
    with trained([]) as net:
        assert net.centres(as_array=True).shape == (0, 2)
        assert net.widths(as_array=True).shape == (0,)
        net.train((1.0, 2.0))
        assert net.centres(as_array=True).tolist() == [[1.0, 2.0]]
        assert net.hits(as_array=True).dtype == np.int32
        assert net.weights(as_array=True).dtype == np.float64
        assert net.staged_input(as_array=True).tolist() == [1.0, 2.0]


@pytest.mark.parametrize(
    "make",
    [
        lambda: [1.5, -2],
        lambda: (1.5, -2.0),
        lambda: iter([1.5, -2.0]),
        lambda: np.array([1.5, -2.0]),
        lambda: np.array([1.5, -2.0], dtype=np.float32),
        lambda: np.array([[1.5], [-2.0]])[:, 0],  # not contiguous
        lambda: [np.float64(1.5), np.int64(-2)],
    ],
    ids=["list", "tuple", "iterator", "array", "float32", "strided", "numpy-scalars"],
)
def test_any_sequence_or_array_of_numbers_is_an_input_vector(make):
    with trained([]) as net:
        net.train(make())
        assert net.centres() == [[1.5, -2.0]]
        assert net.predict(make()) == 1.0


@pytest.mark.parametrize(
    "x, error, message",
    [
        ([1.0], kova.KovaArgumentError, "must have 2 coordinates"),  # would be read past
        ([1.0, 2.0, 3.0], kova.KovaArgumentError, "must have 2 coordinates"),
        ([], kova.KovaArgumentError, "must have 2 coordinates"),
        (np.zeros((1, 2)), kova.KovaArgumentError, "one-dimensional"),
        (np.zeros(3), kova.KovaArgumentError, "must have 2 coordinates"),
        (["1", "2"], TypeError, r"x\[0\] must be a number, not str"),
        ([1.0, None], TypeError, r"x\[1\] must be a number, not NoneType"),
        (b"ab", TypeError, "x must be a sequence of numbers, not bytes"),  # not [97, 98]
        (bytearray(b"ab"), TypeError, "not bytearray"),
        ("ab", TypeError, "not str"),
        ({1.0, 2.0}, TypeError, "not set"),  # in no particular order
        ({0: 1.0, 1: 2.0}, TypeError, "not dict"),
    ],
)
def test_vectors_of_the_wrong_length_or_kind_are_refused_before_the_call(x, error, message):
    with trained([(0, 0)]) as net:
        for call in (net.train, net.predict):
            with pytest.raises(error, match=message):
                call(x)
        assert net.staged_input() == [0.0, 0.0] and net.hits() == [1]


@pytest.mark.parametrize(
    "call",
    [
        lambda n, v: n.train((0, 0), t=v),
        lambda n, v: n.train((0, 0), value=v),
        lambda n, v: n.kill_old(v),
        lambda n, v: n.delete_neuron(v),
        lambda n, v: n.gaussian(0, v),
        lambda n, v: n.neuron(v),
        lambda n, v: kova.Network(2, 0.5, 0.5, 0.0, v),
        lambda n, v: kova.Network(v, 0.5, 0.5, 0.0, 10),
    ],
)
def test_integers_beyond_32_bits_are_refused_instead_of_wrapped(call):
    with trained([(0, 0)]) as net:
        for value in (2**31, -(2**31) - 1, 2**32 + 1):
            with pytest.raises(kova.KovaArgumentError, match="must fit in 32 bits"):
                call(net, value)
        with pytest.raises(TypeError, match="must be an integer"):
            call(net, 1.0)
        assert len(net) == 1 and net.hits() == [1] and kova.network_count() == 1


def test_time_stamps_count_the_inputs_unless_given():
    with kova.Network(1, 0.5, 0.9, 0.0, 2) as net:
        for x in (0.0, 10.0, 20.0):  # born at 1, 2, 3
            net.train([x])
        assert net.clock == 3
        with pytest.raises(kova.KovaArgumentError):
            net.train([math.nan])
        assert net.clock == 3  # a refused call keeps the clock
        net.train([30.0], t=10)  # born at 10
        net.train([40.0])  # born at 11
        assert net.clock == 11
        net.kill_old(5)  # 1 + 2 < 5 and 2 + 2 < 5: removed
        assert net.centres() == [[20.0], [30.0], [40.0]]
        net.kill_old()  # now is the clock, 11: 3 and 10 + 2 < 11? only 3 goes
        assert net.centres() == [[30.0], [40.0]]


def test_training_on_one_thread_while_another_destroys_networks():
    # Destroying a network moves every later one down the library's registry;
    # a training call running meanwhile on another thread must still work on
    # its own network, whole and in place.
    def work(net):
        for t in range(1, 600):
            net.train([(t * 7) % 13 * 0.5 + k * 0.01 for k in range(100)])
        return net.widths(), net.hits()

    def fresh():
        return kova.Network(100, 0.5, 0.999, 0.0, 10**6)

    expected = work(fresh())
    earlier = [fresh() for _ in range(3000)]
    net = fresh()
    result = []
    threads = [
        threading.Thread(target=lambda: result.append(work(net))),
        threading.Thread(target=lambda: [e.close() for e in earlier]),
    ]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert result == [expected]
    net.close()


def test_a_name_must_be_text():
    with pytest.raises(TypeError, match="name must be a str, not bytes"):
        kova.Network(2, 0.5, 0.5, 0.0, 10, name=b"x")
    assert kova.network_count() == 0


def test_negative_neuron_indices_count_from_the_end():
    with trained([(0, 0), (5, 5), (9, 9)]) as net:
        assert net.neuron(-1) == net.neuron(2) and net.neuron(-3) == net.neuron(0)
        with pytest.raises(kova.KovaIndexError, match="neuron index -4 is outside"):
            net.neuron(-4)


def test_repr_never_raises():
    half_made = kova.Network.__new__(kova.Network)
    assert repr(half_made) == "<kova.Network '?', closed>"
    net = trained([(0, 0)], name="gone")
    kova.load().DestroyNet(net._key)  # destroyed behind the object's back
    assert repr(net) == "<kova.Network 'gone', input size 2, no longer registered>"
    net._destroy.detach()
