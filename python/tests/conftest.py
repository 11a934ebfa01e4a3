"""Runs the tests on the package in this source tree, against the library
of a build tree (build/release, or $KOVA_BUILD_DIR)."""

import os
import sys
from pathlib import Path

import pytest
from hypothesis import settings

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KOVA_BUILD_DIR", REPO / "build" / "release"))
LIBRARY = BUILD / "libkova.so.1"

os.environ.setdefault("KOVA_LIBRARY", str(LIBRARY))
sys.path.insert(0, str(REPO / "python"))

settings.register_profile("kova", max_examples=150, deadline=None, database=None)
settings.load_profile("kova")


@pytest.fixture(scope="session")
def build_dir() -> Path:
    return BUILD
