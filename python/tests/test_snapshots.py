"""Snapshots: bytes, files, pickle and copies give independent networks with
the same state, and damaged bytes are refused without a trace."""

import copy
import os
import pickle
import struct
from pathlib import Path

import numpy as np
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
            assert twin.name == "twin" and twin.clock == net.clock == 240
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
    newer[4] = 3  # version 3 with its checksum mended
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


STREAM = np.loadtxt(
    Path(__file__).resolve().parents[2] / "examples" / "data" / "drift.csv",
    delimiter=",", skiprows=1,
)[:, 1:]


def go_on(net, first, last):
    """The README's stream with default time stamps, maintained every 250."""
    for start in range(first, last, 250):
        net.train_many(STREAM[start : start + 250])
        net.shrink()
        net.compute_weights()
        net.kill_weak()
        net.kill_old()  # at the clock: the stamps must go on exactly
    return net


def through_file(net, tmp_path):
    net.save(tmp_path / "checkpoint.kova")
    return kova.Network.load(tmp_path / "checkpoint.kova")


CHECKPOINTS = {
    "save and load": through_file,
    "to_bytes and from_bytes": lambda net, _: kova.Network.from_bytes(net.to_bytes()),
    "pickle": lambda net, _: pickle.loads(pickle.dumps(net)),
}


@pytest.mark.parametrize("checkpoint", CHECKPOINTS.values(), ids=CHECKPOINTS.keys())
def test_a_stream_resumed_from_a_checkpoint_goes_on_as_if_it_never_stopped(checkpoint, tmp_path):
    unbroken = go_on(kova.Network(2, 0.5, 0.6, 0.002, 2000), 0, 6000)
    before = go_on(kova.Network(2, 0.5, 0.6, 0.002, 2000), 0, 3000)
    resumed = go_on(checkpoint(before, tmp_path), 3000, 6000)
    assert resumed.clock == unbroken.clock == 6000
    assert resumed.to_bytes() == unbroken.to_bytes()
    assert (len(resumed), resumed.predict([0.0, 0.0])) == (17, 0.15830784633018374)


def as_version_1(data):
    """The same state in the layout of format version 1, which had no last
    time stamp (4 bytes at offset 52)."""
    old = bytearray(data[:52] + data[56:])
    old[4:12] = struct.pack("<II", 1, len(old))
    old[-4:] = struct.pack("<I", crc32c(bytes(old[:-4])))
    return bytes(old)


def test_a_snapshot_of_format_version_1_still_loads():
    with trained() as net:
        current = net.to_bytes()
        with kova.Network.from_bytes(as_version_1(current)) as old:
            # Its last time stamp is taken as its latest birth; all else is kept.
            saved = old.to_bytes()
            assert old.clock == struct.unpack_from("<i", saved, 52)[0] == max(net.births())
            assert (saved[:52], saved[56:-4]) == (current[:52], current[56:-4])
            assert state(old)[1:] == state(net)[1:]
