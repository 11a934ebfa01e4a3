"""./demo.sh as a new user runs it: the report, the pictures, the image file,
and the data set it streams."""

import os
import struct
import subprocess
import sys
import zlib
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
IMAGE = REPO / "build" / "demo-output.png"
NETWORK = REPO / "build" / "demo-network.kova"
PLANE = 40.0  # the demo's square is [-PLANE, PLANE]^2
MARGIN, SIDE = 12, 320  # the image's panel layout


@pytest.fixture(scope="module")
def demo() -> str:
    IMAGE.unlink(missing_ok=True)
    NETWORK.unlink(missing_ok=True)
    done = subprocess.run([str(REPO / "demo.sh")], capture_output=True, text=True, check=True)
    return done.stdout


def read_png(path: Path):
    """(width, height, rows of RGB bytes), checking every chunk's CRC."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, {}
    while at < len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        kind, body = data[at + 4 : at + 8], data[at + 8 : at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length : at + 12 + length])
        assert crc == zlib.crc32(kind + body), kind
        chunks[kind] = body
        at += 12 + length
    assert list(chunks) == [b"IHDR", b"IDAT", b"IEND"]
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert (depth, colour, interlace) == (8, 2, 0)
    raw = zlib.decompress(chunks[b"IDAT"])
    stride = 1 + 3 * width
    assert len(raw) == height * stride
    rows = [raw[y * stride : (y + 1) * stride] for y in range(height)]
    assert all(row[0] == 0 for row in rows)  # no filter
    return width, height, [row[1:] for row in rows]


def brightness(rows, panel: int, x: float, y: float) -> int:
    """Sum of R, G and B where panel `panel` shows the point (x, y)."""
    left = MARGIN + panel * (SIDE + MARGIN)
    col = left + int((x + PLANE) / (2 * PLANE) * SIDE)
    row = MARGIN + int((PLANE - y) / (2 * PLANE) * SIDE)
    return sum(rows[row][3 * col : 3 * col + 3])


def test_demo_reports_and_draws_both_moments(demo):
    lines = demo.splitlines()
    assert lines[0].startswith("streaming 6000 points from examples/data/drift.csv")
    report = ("network: ", "widths (Sigma2): ", "novelty: ", "maintenance every 250 points")
    for start in report:
        assert any(line.startswith(start) for line in lines), start
    assert " output at t = 3000" in demo and " output at t = 6000" in demo
    panel_rows = [line for line in lines if line.startswith("|")]
    assert len(panel_rows) == 24
    assert all(len(row) == 2 * 50 + 2 for row in panel_rows)
    assert "@" in demo  # each panel's peak
    assert lines[-2] == "the same pictures, centres marked with crosses: build/demo-output.png"
    assert lines[-1] == "the network, saved for LoadNet: build/demo-network.kova"


def test_large_stream_gives_the_same_network_with_and_without_the_index():
    done = subprocess.run([str(REPO / "demo.sh"), "--large", "20000"],
                          capture_output=True, text=True, check=True)
    off, chosen = done.stdout.splitlines()
    assert off.endswith("(index off)") and chosen.endswith("(index left to the library)")
    # "20000 points, N neurons at the end, T us per point (...)"
    assert off.split(",")[:2] == chosen.split(",")[:2]
    assert off.startswith("20000 points, ")


def test_demo_saves_the_network_it_reports(demo):
    neurons = next(int(l.split()[1]) for l in demo.splitlines() if l.startswith("network: "))
    data = NETWORK.read_bytes()
    assert data[:4] == b"KOVA"
    assert len(data) == 64 + 8 * 2 + (24 + 8 * 2) * neurons  # two coordinates


# Where the data set's clusters are, and whether each panel (halfway, end)
# shows them: one stays, one fades out (KillOlds removes its neurons), one
# has faded in by the end; a corner stays empty. None: either will do.
BRIGHT, DARK = 300, 30
SEEN_AT = [
    ((-20, 20), True, True),
    ((20, 20), True, False),
    ((4, 0), None, True),
    ((-30, -35), False, False),
]


def test_image_shows_clusters_come_and_go(demo):
    width, height, rows = read_png(IMAGE)
    assert (width, height) == (MARGIN + 2 * (SIDE + MARGIN), SIDE + 2 * MARGIN)
    for point, *lit in SEEN_AT:
        for panel, bright in enumerate(lit):
            if bright is None:
                continue
            value = brightness(rows, panel, *point)
            assert value > BRIGHT if bright else value < DARK, (point, panel, value)


def test_bundled_data_is_what_its_script_makes():
    made = subprocess.run(
        [sys.executable, str(REPO / "examples" / "data" / "make_drift.py")],
        capture_output=True, check=True,
    ).stdout
    assert made == (REPO / "examples" / "data" / "drift.csv").read_bytes()


@pytest.mark.parametrize(
    "args, environ, message",
    [
        (
            ["examples/data/drift.csv", "build/x.png", "build/x.kova"],
            {"KOVA_LIBRARY": "/nowhere/libkova.so.1"},
            "/nowhere/libkova.so.1",
        ),
        (
            ["/nowhere.csv", "build/x.png", "build/x.kova"],
            {},
            "cannot read /nowhere.csv as a t,x,y stream",
        ),
        (["examples/data/drift.csv", "build/x.png"], {}, "usage: "),
        (
            ["examples/data/drift.csv", "build/x.png", "/nowhere/x.kova"],
            {},
            "cannot write /nowhere/x.kova",
        ),
    ],
)
def test_demo_says_what_is_wrong(demo, args, environ, message):
    program = REPO / "build" / "release" / "examples" / "kova_demo"
    env = dict(os.environ, LD_LIBRARY_PATH=str(REPO / "build" / "release"), **environ)
    done = subprocess.run([str(program), *args], capture_output=True, text=True, env=env, cwd=REPO)
    assert done.returncode != 0
    assert message in done.stderr
