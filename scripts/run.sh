#!/usr/bin/env bash
# Builds Tovira and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTOVIRA_BUILD_TESTS=OFF -DTOVIRA_BUILD_BENCH=OFF
cmake --build build/release -j"$(nproc)" --target tovira
exec build/release/src/app/tovira "$@"
