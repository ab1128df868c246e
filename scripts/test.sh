#!/usr/bin/env bash
# Builds everything and runs every test, or one stage of it:
#
#   scripts/test.sh           every stage below, in this order (what CI runs)
#   scripts/test.sh STAGE     that stage alone, with the set-up it needs
#
#   native   include layering, format check, the optimised build and its
#            ctest: the unit and bridge tests and the window app under Xvfb
#   package  the Debian package from that build, checked as installed
#   asan     the native tests under address/undefined sanitizers
#   fuzz     a short run of every fuzzing target
#   ui       the browser tests of the page against build/tests's bridge
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

usage() {
  echo "usage: scripts/test.sh [native|package|asan|fuzz|ui]" >&2
  exit 2
}

# Optimised, as shipped and as the benchmarks are measured; the sanitizer
# build keeps the unoptimised view. Built once per run.
release_configured=0
release_built=0
configure_release() {
  [ "$release_configured" -eq 1 ] && return
  cmake -S . -B build/tests -DCMAKE_BUILD_TYPE=Release
  release_configured=1
}
build_release() {
  [ "$release_built" -eq 1 ] && return
  configure_release
  cmake --build build/tests -j"$jobs"
  release_built=1
}

# (The include check runs before the set-up: see the end.)
stage_native() {
  configure_release
  cmake --build build/tests --target format-check
  build_release
  (cd build/tests && ctest --output-on-failure -j"$jobs")
}

stage_package() {
  build_release
  tests/package/check_package.sh build/tests
}

# The speech engine (both its builds) is made only in the optimised build.
stage_asan() {
  cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DTOVIRA_SANITIZE=ON \
    -DTOVIRA_BUILD_APP=OFF -DTOVIRA_BUILD_BENCH=OFF -DTOVIRA_BUILD_WHISPER=OFF
  cmake --build build/asan -j"$jobs"
  (cd build/asan && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j"$jobs")
}

# A short run of every fuzzing target (clang's libFuzzer, about 15 s each).
stage_fuzz() {
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -DTOVIRA_BUILD_FUZZ=ON \
    -DTOVIRA_BUILD_APP=OFF -DTOVIRA_BUILD_TESTS=OFF -DTOVIRA_BUILD_BENCH=OFF \
    -DTOVIRA_BUILD_WHISPER=OFF
  cmake --build build/fuzz --target fuzz-short -j"$jobs"
}

stage_ui() {
  [ -d tests/ui ] || return 0
  # Alone, the page tests need only the bridge: that one target is built.
  if [ "$release_built" -eq 0 ]; then
    configure_release
    cmake --build build/tests --target tovira-bridge -j"$jobs"
  fi
  TOVIRA_BRIDGE="$PWD/build/tests/tovira-bridge" node --test --test-concurrency=2 tests/ui/
}

[ $# -le 1 ] || usage
stage="${1:-all}"
case "$stage" in
  all | native | package | asan | fuzz | ui) ;;
  *) usage ;;
esac

# The folders of src/ depend on each other one way only (README, code layout).
case "$stage" in all | native) scripts/check_includes.sh ;; esac
scripts/setup.sh
if [ "$stage" = all ]; then
  for s in native package asan fuzz ui; do "stage_$s"; done
else
  "stage_$stage"
fi
