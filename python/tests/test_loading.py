"""Where the package finds the library, and what it needs to run."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from conftest import BUILD, LIBRARY, REPO
from kova._library import (
    ENTRY_POINTS,
    LIBRARY_ENV,
    exported_symbol,
    library_file_name,
    library_folder,
    locate,
)


@pytest.mark.parametrize(
    "path, environ, beside_exists, expected",
    [
        ("/x/lib.so", {LIBRARY_ENV: "/env/lib.so"}, True, "/x/lib.so"),
        (Path("/x/lib.so"), {}, False, "/x/lib.so"),
        (None, {LIBRARY_ENV: "/env/lib.so"}, True, "/env/lib.so"),
        (None, {LIBRARY_ENV: ""}, True, "{pkg}/libkova.so.1"),
        (None, {}, True, "{pkg}/libkova.so.1"),
        (None, {}, False, "libkova.so.1"),  # the system loader's search path
    ],
    ids=["explicit", "explicit-pathlike", "environment", "empty-environment", "beside", "by-name"],
)
def test_library_is_looked_for_in_order(tmp_path, path, environ, beside_exists, expected):
    if beside_exists:
        (tmp_path / "libkova.so.1").touch()
    assert locate(path, environ, str(tmp_path), "linux") == expected.format(pkg=tmp_path)


@pytest.mark.parametrize(
    "pointer_bits, in_package, expected",
    [
        (32, ["x86", "x64"], "{pkg}/x86/KOVA.dll"),
        (64, ["x86", "x64"], "{pkg}/x64/KOVA.dll"),
        (64, ["x64"], "{pkg}/x64/KOVA.dll"),
        # Never the DLL of the other pointer size, which would not load.
        (32, ["x64"], "KOVA.dll"),
        (64, ["x86"], "KOVA.dll"),
        (64, [""], "KOVA.dll"),
    ],
    ids=["32-bit", "64-bit", "64-bit-only", "32-bit-missing", "64-bit-missing", "unfoldered"],
)
def test_windows_loads_the_dll_of_the_interpreters_pointer_size(
    tmp_path, pointer_bits, in_package, expected
):
    for folder in in_package:
        (tmp_path / folder).mkdir(exist_ok=True)
        (tmp_path / folder / "KOVA.dll").touch()
    found = locate(None, {}, str(tmp_path), "win32", pointer_bits)
    assert Path(found) == Path(expected.format(pkg=tmp_path))
    assert library_folder("linux", pointer_bits) == ""


def test_windows_names_the_dll_and_the_decorated_delete_neuron():
    assert library_file_name("win32") == "KOVA.dll"
    assert library_file_name("linux") == "libkova.so.1"
    on_windows = {e: exported_symbol(e, "win32") for e in ENTRY_POINTS}
    renamed = {e: symbol for e, symbol in on_windows.items() if symbol != e}
    assert renamed == {"DeleteNeuron": "?DeleteNeuron@@YGHPADH@Z"}
    assert all(exported_symbol(e, "linux") == e for e in ENTRY_POINTS)
    declared = re.findall(r"KOVA_CALL\s+(\w+)\s*\(", (REPO / "include" / "kova.h").read_text())
    assert list(ENTRY_POINTS) == declared


def run_python(code: str, pythonpath: Path, **env: str) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter, without KOVA_LIBRARY unless given."""
    environ = {k: v for k, v in os.environ.items() if k not in (LIBRARY_ENV, "LD_LIBRARY_PATH")}
    environ.update(PYTHONPATH=str(pythonpath), **env)
    # From the root, so that no kova in the current directory is imported.
    return subprocess.run(
        [sys.executable, "-c", code], env=environ, capture_output=True, text=True, cwd="/"
    )


TRAIN_AND_SHOW_PATH = """
import kova
with kova.Network(1, 0.5, 0.5, 0.0, 10) as net:
    assert net.train([1.0]) == 50.0
print(kova.load().path)
"""


def test_built_package_finds_the_library_beside_it():
    done = run_python(TRAIN_AND_SHOW_PATH, BUILD / "python")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str(BUILD / "python" / "kova" / "libkova.so.1")


def test_environment_variable_names_the_library():
    done = run_python(TRAIN_AND_SHOW_PATH, REPO / "python", KOVA_LIBRARY=str(LIBRARY))
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == str(LIBRARY)


def test_explicit_path_is_loaded_once_per_process(tmp_path):
    copy = tmp_path / "libkova.so.1"
    copy.write_bytes(LIBRARY.read_bytes())
    code = f"""
import kova
lib = kova.load({str(LIBRARY)!r})
assert kova.load() is lib and kova.load({str(LIBRARY)!r}) is lib
try:
    kova.load({str(copy)!r})
except RuntimeError as error:
    print(error)
"""
    done = run_python(code, REPO / "python")
    assert done.returncode == 0, done.stderr
    expected = f"the KOVA library is already loaded from {str(LIBRARY)!r}; a process uses one"
    assert done.stdout.strip() == expected


def test_missing_library_says_how_to_name_it(tmp_path):
    done = run_python("import kova; kova.Network(1, 0.5, 0.5, 0.0, 10)", REPO / "python",
                      KOVA_LIBRARY=str(tmp_path / "nowhere.so"))
    assert done.returncode != 0
    assert "OSError: cannot load the KOVA library" in done.stderr
    assert "KOVA_LIBRARY" in done.stderr


def test_package_works_without_numpy():
    code = """
import sys
sys.modules["numpy"] = None  # import numpy now fails
import kova
net = kova.Network(2, 0.5, 0.5, 0.0, 10)
net.train((1.0, 2.0))
print(net.predict([1.0, 2.0]), net.centres())
try:
    net.widths(as_array=True)
except ImportError as error:
    print(error)
"""
    done = run_python(code, REPO / "python", KOVA_LIBRARY=str(LIBRARY))
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "1.0 [[1.0, 2.0]]",
        "as_array=True needs NumPy, which is not installed",
    ]


def test_readme_example_prints_what_the_readme_says():
    readme = (REPO / "README.md").read_text()
    start = readme.index("PYTHONPATH=build/release/python python3 -c '")
    code = readme[start:].split("'", 2)[1]
    expected = readme[start:].split("prints `", 1)[1].split("`", 1)[0]
    done = run_python(code, BUILD / "python")
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == expected
