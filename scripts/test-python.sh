#!/usr/bin/env bash
# The Python package against the release build. Its tests (Debian's pytest
# and Hypothesis) compare it with a C++ host bit for bit, and try the
# scikit-learn estimator, the plots and the examples (a dask.distributed
# sweep among them) and python/README.md's examples in a fresh venv; mypy
# checks the types of the package, the examples and the README's examples.
# pytest exits with 5 when it collects no test, which fails this stage like
# any other failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make g++ python3 python3-pytest python3-hypothesis python3-numpy \
  python3-sklearn python3-matplotlib python3-pandas python3-mypy python3-distributed \
  python3-venv python3-pip
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kova kova_replay kova_python kova_wheel
rm -rf build/readme-blocks
/usr/bin/python3 tests/readme/blocks.py python/README.md python build/readme-blocks >/dev/null
MYPYPATH=python /usr/bin/python3 -m mypy --config-file python/pyproject.toml --cache-dir=/dev/null \
  python/kova examples/python build/readme-blocks
/usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
