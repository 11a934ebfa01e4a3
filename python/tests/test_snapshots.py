"""Snapshots: bytes, files, pickle and copies give independent networks with
the same state, and damaged bytes are refused without a trace."""

import copy
import os
import pickle
import struct

import pytest

import kova
from kova import codes


def trained(name="net"):
    net = kova.Network(3, 0.4, 0.8, 0.02, 60, name=name)
    for t in range(1, 25):
        net.train([t % 4 * 2.0, -(t % 3) * 1.5, t * 0.1], value=t, t=10 * t)
    net.shrink()
    net.predict([0.5, 0.5, 0.5])
    return net


def state(net):
    return (net.to_bytes(), net.centres(), net.widths(), net.hits(), net.weights(), net.staged_input())


def same_calls(a, b):
    """Drives both networks with the same calls; every answer must be the
    same bits (compared as the doubles' bytes)."""
    for t in range(40):
        x = [t * 0.37 % 5, 1.0 - t * 0.2, (t * 7) % 3]
        results = [
            (n.train(x, value=t, t=500 + t), n.predict(x), n.output(), n.det()) for n in (a, b)
        ]
        assert struct.pack("4d", *results[0]) == struct.pack("4d", *results[1])
        if t % 10 == 9:
            a.kill_old(500 + t)
            b.kill_old(500 + t)
    assert a.to_bytes() == b.to_bytes()


def test_a_network_restored_from_its_bytes_is_a_twin():
    with trained() as net:
        data = net.to_bytes()
        assert isinstance(data, bytes) and data[:4] == b"KOVA"
        with kova.Network.from_bytes(data, name="twin") as twin:
            assert twin.name == "twin" and twin.clock == max(net.births())
            assert state(twin) == state(net)
            same_calls(net, twin)
        with kova.Network.from_bytes(bytearray(data)) as unnamed:
            assert unnamed.name == "kova"


COPIES = {
    "pickle": lambda net: pickle.loads(pickle.dumps(net)),
    "copy": copy.copy,
    "deepcopy": copy.deepcopy,
    "deepcopy in a list": lambda net: copy.deepcopy([net])[0],
}


@pytest.mark.parametrize("make", COPIES.values(), ids=COPIES.keys())
def test_copies_are_independent_networks_with_the_same_state(make):
    net = trained("original")
    twin = make(net)
    assert twin is not net
    assert (twin.name, twin.clock) == (net.name, net.clock)
    assert state(twin) == state(net)
    before = state(net)
    twin.train([40.0, 40.0, 40.0])
    assert state(net) == before  # training the copy leaves the original alone
    twin.close()
    assert state(net) == before  # and so does closing it
    same_calls(net, make(net))
    net.close()
    with pytest.raises(kova.KovaError):
        make(net)  # a closed network has no state to copy


def test_save_and_load_go_through_a_file(tmp_path):
    path = tmp_path / "net.kova"
    with trained() as net:
        net.save(path)
        assert path.read_bytes() == net.to_bytes()
        net.train([9.0, 9.0, 9.0])
        net.save(str(path))  # replaces the older snapshot
        assert path.read_bytes() == net.to_bytes()
        with kova.Network.load(path, name="loaded") as loaded:
            assert loaded.name == "loaded"
            assert state(loaded) == state(net)
    assert os.listdir(tmp_path) == ["net.kova"]


def test_a_save_that_fails_midway_leaves_the_old_file(tmp_path, monkeypatch):
    path = tmp_path / "net.kova"
    with trained() as net:
        net.save(path)
        good = path.read_bytes()
        net.train([9.0, 9.0, 9.0])

        def crash(*args):
            raise OSError("the disk is gone")

        monkeypatch.setattr(os, "replace", crash)
        with pytest.raises(OSError):
            net.save(path)
    assert path.read_bytes() == good
    assert os.listdir(tmp_path) == ["net.kova"]


def damaged(data):
    flipped = bytearray(data)
    flipped[60] ^= 0x10
    newer = bytearray(data)
    newer[4] = 2  # version 2 with its checksum mended
    crc = crc32c(bytes(newer[:-4]))
    newer[-4:] = struct.pack("<I", crc)
    return {
        "empty": (b"", codes.BAD_ARGUMENT),
        "truncated": (data[:-1], codes.BAD_ARGUMENT),
        "a bit flipped": (bytes(flipped), codes.BAD_ARGUMENT),
        "not a snapshot": (b"hello, world" * 9, codes.BAD_ARGUMENT),
        "newer": (bytes(newer), codes.NEWER_VERSION),
    }


def crc32c(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def test_damaged_bytes_are_refused_and_change_nothing():
    with trained() as net:
        count, before = kova.network_count(), state(net)
        for what, (data, code) in damaged(net.to_bytes()).items():
            with pytest.raises(kova.KovaArgumentError) as refused:
                kova.Network.from_bytes(data)
            assert refused.value.code == code, what
            assert kova.network_count() == count, what
            assert state(net) == before, what
