#!/usr/bin/env bash
# The Python package against the release build. Its tests (Debian's pytest
# and Hypothesis) compare it with a C++ host bit for bit; scikit-learn gives the
# data set and the ROC AUC of the novelty test. pytest exits with 5
# when it collects no test, which fails this stage like any other failure.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make g++ python3 python3-pytest python3-hypothesis python3-numpy \
  python3-sklearn
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kova kova_replay kova_python
/usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests
