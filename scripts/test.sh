#!/usr/bin/env bash
# Installs what is missing, builds and runs every test twice: in the
# Release build, and built with AddressSanitizer and
# UndefinedBehaviorSanitizer (any finding fails the run); then builds the
# fuzz target with clang and fuzzes it for a few seconds from the corpus.
# Usage: scripts/test.sh [--release-only]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"

scripts/setup.sh build
ctest --test-dir build --output-on-failure -j"$jobs"

if [ "${1:-}" != "--release-only" ]; then
  scripts/setup.sh build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLANOR_SANITIZE=ON \
    -DPELLANOR_BUILD_BENCH=OFF
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

  # The fuzz build (clang, libFuzzer, without the window) must keep
  # building; five seconds of fuzzing each catch a target that no longer runs.
  for target in run merge manifest; do
    scripts/fuzz.sh 5 "$target"
  done
fi
