"""Sizes and counts beyond what the library's 32-bit arguments take, and
what save() does to the file system: each refused or handled before any
large allocation."""

import mmap
import os
import stat

import numpy as np
import pytest

import kova
import kova._convert
import kova.network

TOO_MANY = 2**31 + 1


def test_a_file_larger_than_a_snapshot_can_be_is_refused_unread(tmp_path):
    path = tmp_path / "big.kova"
    with kova.Network(1, 0.5, 0.5, 0.0, 10) as net:
        net.save(path)
    with open(path, "r+b") as file:
        file.truncate(2**32 + 68)  # sparse: the 68-byte snapshot, then zeros
    with pytest.raises(kova.KovaArgumentError, match="more than a snapshot can be"):
        kova.Network.load(path)


def test_a_buffer_larger_than_a_snapshot_can_be_is_refused_uncopied():
    with mmap.mmap(-1, 2**31) as huge:  # mapped, never touched
        with pytest.raises(kova.KovaArgumentError, match="more than a snapshot can be"):
            kova.Network.from_bytes(huge)


@pytest.mark.parametrize("data", [[75, 79, 86, 65], 10**8, "KOVA", None])
def test_a_snapshot_must_be_bytes_like(data):
    with pytest.raises(TypeError, match="bytes-like"):
        kova.Network.from_bytes(data)


def test_a_batch_of_more_rows_than_one_call_takes():
    rows = np.broadcast_to(np.zeros(2), (TOO_MANY, 2))  # no memory behind it
    with kova.Network(2, 0.5, 0.5, 0.0, 10) as net:
        with pytest.raises(kova.KovaArgumentError, match="at most 2147483647 rows"):
            net.train_many(rows)
        assert len(net) == 0


@pytest.mark.parametrize("as_list", [False, True])
def test_predictions_beyond_one_call_are_split_into_calls(monkeypatch, as_list):
    monkeypatch.setattr(kova._convert, "MOST_ROWS", 3)
    monkeypatch.setattr(kova.network, "MOST_ROWS", 3)
    rows = np.linspace(-2, 2, 20).reshape(10, 2)
    with kova.Network(2, 0.5, 0.9, 0.0, 10) as net:
        net.train_many(rows[::4])
        one_by_one = [net.predict(row) for row in rows]
        split = net.predict_many(rows.tolist() if as_list else rows)
        assert list(split) == one_by_one
        with pytest.raises(kova.KovaArgumentError, match="at most 3 rows"):
            net.train_many(rows)  # all or nothing: not split


def test_save_writes_through_a_symbolic_link(tmp_path):
    target, link = tmp_path / "real.kova", tmp_path / "link.kova"
    target.write_bytes(b"old")
    link.symlink_to(target)
    with kova.Network(1, 0.5, 0.5, 0.0, 10) as net:
        net.save(link)
        assert link.is_symlink() and target.read_bytes() == net.to_bytes()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["link.kova", "real.kova"]


@pytest.mark.parametrize("umask, mode", [(0o022, 0o644), (0o077, 0o600), (0o002, 0o664)])
def test_a_new_file_gets_the_mode_the_umask_gives(tmp_path, umask, mode):
    old = os.umask(umask)
    try:
        with kova.Network(1, 0.5, 0.5, 0.0, 10) as net:
            net.save(tmp_path / "new.kova")
            existing = tmp_path / "existing.kova"
            existing.write_bytes(b"")
            existing.chmod(0o640)
            net.save(existing)
    finally:
        os.umask(old)
    assert stat.S_IMODE((tmp_path / "new.kova").stat().st_mode) == mode
    assert stat.S_IMODE(existing.stat().st_mode) == 0o640
