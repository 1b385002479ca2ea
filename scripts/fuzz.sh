#!/usr/bin/env bash
# Builds the field-text fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
# Usage: [PELLANOR_FUZZ_BUILD=DIR] scripts/fuzz.sh [seconds]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${PELLANOR_FUZZ_BUILD:-build-fuzz}"  # the build directory; override to keep your own
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLANOR_SANITIZE=ON -DPELLANOR_FUZZ=ON -DPELLANOR_BUILD_APP=OFF -DPELLANOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_run -j"$(nproc)"
work="$build/corpus"
mkdir -p "$work" "$build/artifacts"
# The committed seeds stay as they are; new inputs go to the work corpus.
"$build/tests/fuzz/fuzz_run" "$work" tests/fuzz/corpus \
  -dict=tests/fuzz/fields.dict -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1
