#!/usr/bin/env bash
# Builds everything and runs every test: include layering, format check,
# native tests (plain and under address/undefined sanitizers), the Debian
# package, the browser tests of the page and the window app under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
# The folders of src/ depend on each other one way only (README, code layout).
scripts/check_includes.sh
scripts/setup.sh
jobs="$(nproc)"

# Optimised, as shipped and as the benchmarks are measured; the sanitizer
# build below keeps the unoptimised view.
cmake -S . -B build/tests -DCMAKE_BUILD_TYPE=Release
cmake --build build/tests --target format-check
cmake --build build/tests -j"$jobs"
(cd build/tests && ctest --output-on-failure -j"$jobs")
tests/package/check_package.sh build/tests

# The speech engine is built once, in the optimised build above.
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DTOVIRA_SANITIZE=ON \
  -DTOVIRA_BUILD_APP=OFF -DTOVIRA_BUILD_BENCH=OFF -DTOVIRA_BUILD_WHISPER=OFF
cmake --build build/asan -j"$jobs"
(cd build/asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$jobs")

# A short run of every fuzzing target (clang's libFuzzer, about 15 s each).
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DTOVIRA_BUILD_FUZZ=ON \
  -DTOVIRA_BUILD_APP=OFF -DTOVIRA_BUILD_TESTS=OFF -DTOVIRA_BUILD_BENCH=OFF \
  -DTOVIRA_BUILD_WHISPER=OFF
cmake --build build/fuzz --target fuzz-short -j"$jobs"

if [ -d tests/ui ]; then
  TOVIRA_BRIDGE="$PWD/build/tests/tovira-bridge" node --test --test-concurrency=2 tests/ui/
fi
