#!/usr/bin/env bash
# Builds the fuzzing targets with clang (build/fuzz) and runs each one for
# the given number of seconds (ten minutes by default), one after another.
# New inputs and any crash files end up in build/fuzz/fuzz/work/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DTOVIRA_BUILD_FUZZ=ON \
  -DTOVIRA_BUILD_APP=OFF -DTOVIRA_BUILD_TESTS=OFF -DTOVIRA_BUILD_BENCH=OFF -DTOVIRA_BUILD_WHISPER=OFF
cmake --build build/fuzz --target fuzz-targets -j"$(nproc)"
fuzz/run_targets.sh "$seconds" fuzz/corpus build/fuzz/fuzz/work build/fuzz/fuzz
