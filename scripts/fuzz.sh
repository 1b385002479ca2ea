#!/usr/bin/env bash
# Builds a fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
# Usage: [PELLANOR_FUZZ_BUILD=DIR] scripts/fuzz.sh [seconds [target]]
#   seconds: default 60
#   target:  run (field texts through a whole run; the default),
#            merge (the readers of "merge"), manifest (the manifest reader
#            of "replay")
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
target="${2:-run}"
build="${PELLANOR_FUZZ_BUILD:-build-fuzz}"  # the build directory; override to keep your own
case "$target" in
  run) seeds=tests/fuzz/corpus; extra=(-dict=tests/fuzz/fields.dict -max_len=4096) ;;
  # Long enough for the deeply nested seed (200 KB), which once overflowed
  # the stack.
  merge | manifest) seeds="tests/fuzz/corpus_$target"; extra=(-max_len=262144) ;;
  *) echo "fuzz.sh: unknown target '$target' (run, merge or manifest)" >&2; exit 2 ;;
esac
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPELLANOR_SANITIZE=ON -DPELLANOR_FUZZ=ON -DPELLANOR_BUILD_APP=OFF -DPELLANOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "fuzz_$target" -j"${PELLANOR_FUZZ_JOBS:-$(nproc)}"
work="$build/corpus_$target"
[ "$target" = run ] && work="$build/corpus"
mkdir -p "$work" "$build/artifacts"
# The committed seeds stay as they are; new inputs go to the work corpus.
"$build/tests/fuzz/fuzz_$target" "$work" "$seeds" \
  "${extra[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1
