"""python/README.md's Python examples, each run as a reader would copy it:
in a fresh venv (Debian's Python with its packages) into which the wheel the
build wrote is installed, from a folder of its own that has the examples'
data."""

import os
import subprocess
import sys
import venv
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
BLOCKS = REPO / "tests" / "readme" / "blocks.py"


@pytest.fixture(scope="module")
def fresh_venv(tmp_path_factory, build_dir):
    wheels = list((build_dir / "python" / "dist").glob("kova-*.whl"))
    assert len(wheels) == 1, "build the kova_wheel target first"
    where = tmp_path_factory.mktemp("venv")
    venv.create(where, system_site_packages=True, with_pip=True)
    python = where / "bin" / "python"
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", wheels[0]], check=True)
    return python


def readme_blocks(outdir):
    listed = subprocess.run(
        [sys.executable, BLOCKS, REPO / "python" / "README.md", "python", outdir],
        check=True, capture_output=True, text=True,
    )
    return listed.stdout.split()


def test_every_python_example_of_the_readme_runs(fresh_venv, tmp_path):
    (tmp_path / "examples").symlink_to(REPO / "examples")
    env = {k: v for k, v in os.environ.items() if k not in ("KOVA_LIBRARY", "PYTHONPATH")}
    blocks = readme_blocks(tmp_path / "blocks")
    assert len(blocks) >= 4
    for block in blocks:
        run = subprocess.run(
            [fresh_venv, block], cwd=tmp_path, env=env, capture_output=True, text=True
        )
        assert run.returncode == 0, (Path(block).read_text(), run.stderr)
