"""Builds the kova wheel with the standard library alone.

pip calls this module as the package's build backend (PEP 517), so any
Python with pip installs the package from a folder, offline, without
setuptools or wheel; the release build calls it too, to write the wheel
file itself. A wheel is a zip of the package with a .dist-info folder:
METADATA, WHEEL and RECORD.

The folder beside pyproject.toml holds the package in kova/. A folder the
build assembled also holds the library and a file wheel-tag naming the
platform the library was built for (linux_x86_64, win32, win_amd64): the
wheel then carries the library and that tag, so pip installs it only where
it can load. Without wheel-tag the wheel is for any platform, and the
package loads the library installed on the system.
"""

from __future__ import annotations

import base64
import hashlib
import os
import re
import sys
import zipfile
from typing import Dict, List, Optional, Tuple

NAME = "kova"
SUMMARY = "On-line networks of Gaussian kernels, over the KOVA shared library"
REQUIRES_PYTHON = ">=3.8"
EXTRAS = {
    "numpy": ["numpy"],
    "sklearn": ["numpy", "scikit-learn"],
    "plot": ["numpy", "matplotlib"],
}

# Package files beside the sources: the typing marker and the libraries.
DATA_FILES = ("py.typed", "libkova.so.1", "x86/KOVA.dll", "x64/KOVA.dll")
LIBRARIES = DATA_FILES[1:]

# A fixed time for every zip entry, so the same files give the same wheel.
ZIP_TIME = (2020, 1, 1, 0, 0, 0)


def _root() -> str:
    return os.getcwd()


def version(root: str) -> str:
    """The version kova/_version.py states."""
    with open(os.path.join(root, NAME, "_version.py"), encoding="utf-8") as file:
        found = re.search(r'^__version__ = "([^"]+)"$', file.read(), re.M)
    if found is None:
        raise RuntimeError("kova/_version.py states no __version__")
    return found.group(1)


def platform_tag(root: str) -> str:
    """The platform the assembled library is for, or "any"."""
    path = os.path.join(root, "wheel-tag")
    if not os.path.exists(path):
        return "any"
    with open(path, encoding="utf-8") as file:
        return file.read().strip()


def package_files(root: str) -> List[str]:
    """The package's files, as paths relative to root, in a fixed order."""
    package = os.path.join(root, NAME)
    sources = sorted(name for name in os.listdir(package) if name.endswith(".py"))
    data = [name for name in DATA_FILES if os.path.isfile(os.path.join(package, name))]
    return [f"{NAME}/{name}" for name in sources + data]


def metadata(root: str) -> str:
    lines = [
        "Metadata-Version: 2.1",
        f"Name: {NAME}",
        f"Version: {version(root)}",
        f"Summary: {SUMMARY}",
        f"Requires-Python: {REQUIRES_PYTHON}",
    ]
    for extra, requirements in EXTRAS.items():
        lines.append(f"Provides-Extra: {extra}")
        lines += [f'Requires-Dist: {r}; extra == "{extra}"' for r in requirements]
    readme = os.path.join(root, "README.md")
    if not os.path.exists(readme):
        return "\n".join(lines) + "\n"
    lines.append("Description-Content-Type: text/markdown")
    with open(readme, encoding="utf-8") as file:
        return "\n".join(lines) + "\n\n" + file.read()


def wheel_info(tag: str) -> str:
    return (
        "Wheel-Version: 1.0\n"
        "Generator: kova_backend\n"
        f"Root-Is-Purelib: {'true' if tag == 'any' else 'false'}\n"
        f"Tag: py3-none-{tag}\n"
    )


def _record_line(path: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return f"{path},sha256={digest.decode()},{len(data)}"


def _add(archive: zipfile.ZipFile, path: str, data: bytes, executable: bool = False) -> None:
    entry = zipfile.ZipInfo(path, ZIP_TIME)
    entry.external_attr = (0o755 if executable else 0o644) << 16
    entry.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(entry, data)


def _dist_info_files(root: str, tag: str) -> Dict[str, str]:
    return {"METADATA": metadata(root), "WHEEL": wheel_info(tag)}


def write_wheel(root: str, directory: str) -> str:
    """Writes the wheel of the package at root into directory; returns its
    file name."""
    tag = platform_tag(root)
    dist_info = f"{NAME}-{version(root)}.dist-info"
    file_name = f"{NAME}-{version(root)}-py3-none-{tag}.whl"
    os.makedirs(directory, exist_ok=True)
    records: List[str] = []
    entries: List[Tuple[str, bytes, bool]] = []
    for path in package_files(root):
        with open(os.path.join(root, path), "rb") as file:
            entries.append((path, file.read(), path[len(NAME) + 1 :] in LIBRARIES))
    for name, text in _dist_info_files(root, tag).items():
        entries.append((f"{dist_info}/{name}", text.encode("utf-8"), False))
    with zipfile.ZipFile(os.path.join(directory, file_name), "w") as archive:
        for path, data, executable in entries:
            _add(archive, path, data, executable)
            records.append(_record_line(path, data))
        records.append(f"{dist_info}/RECORD,,")
        _add(archive, f"{dist_info}/RECORD", ("\n".join(records) + "\n").encode("utf-8"))
    return file_name


# ---- PEP 517 hooks ------------------------------------------------------


def get_requires_for_build_wheel(config_settings: Optional[dict] = None) -> List[str]:
    return []


def prepare_metadata_for_build_wheel(
    metadata_directory: str, config_settings: Optional[dict] = None
) -> str:
    root = _root()
    dist_info = f"{NAME}-{version(root)}.dist-info"
    os.makedirs(os.path.join(metadata_directory, dist_info), exist_ok=True)
    for name, text in _dist_info_files(root, platform_tag(root)).items():
        with open(os.path.join(metadata_directory, dist_info, name), "w", encoding="utf-8") as f:
            f.write(text)
    return dist_info


def build_wheel(
    wheel_directory: str,
    config_settings: Optional[dict] = None,
    metadata_directory: Optional[str] = None,
) -> str:
    return write_wheel(_root(), wheel_directory)


if __name__ == "__main__":
    # python kova_backend.py PACKAGE_ROOT OUTPUT_DIR: what the build runs.
    print(os.path.join(sys.argv[2], write_wheel(sys.argv[1], sys.argv[2])))
