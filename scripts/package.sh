#!/usr/bin/env bash
# Builds the Debian package of Tovira in build/release:
# build/release/tovira_<version>_<architecture>.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTOVIRA_BUILD_TESTS=OFF -DTOVIRA_BUILD_BENCH=OFF
cmake --build build/release -j"$(nproc)"
(cd build/release && cpack -G DEB)
ls build/release/tovira_*.deb
