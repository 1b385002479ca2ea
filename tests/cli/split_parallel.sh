#!/usr/bin/env bash
# A batch split into 4 parts carried out by GNU parallel, merged, equals
# the batch carried out whole.
# Usage: split_parallel.sh PELLANOR_BATCH
set -euo pipefail
batch="$1"
command -v parallel >/dev/null || { echo "GNU parallel is missing: scripts/setup.sh installs it" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
args=(--seed 11 --unit h --set hours=2 --set rest_hours=2 --set reach=1 --set runs=3 --set cycles=2
      --sweep p1=0.1,0.2,0.3 --range food1=100:130:10)
"$batch" "${args[@]}" --out whole.csv --tidy whole.tidy.csv 2>/dev/null
parallel --will-cite -j4 "$batch" "${args[@]}" --part {}/4 --out part{}.csv --tidy part{}.tidy.csv \
  --manifest part{}.json 2>/dev/null ::: 1 2 3 4
"$batch" merge merged.csv part1.csv part2.csv part3.csv part4.csv --check part{1..4}.json
"$batch" merge merged.tidy.csv part{1..4}.tidy.csv
"$batch" merge merged.json part{1..4}.json
cmp whole.csv merged.csv
cmp whole.tidy.csv merged.tidy.csv
# Every part describes its table as the whole batch does.
for part in 1 2 3 4; do cmp whole.tidy.schema.json part$part.tidy.schema.json; done
"$batch" replay merged.json
echo "4 parts by GNU parallel merged equal the whole batch"
