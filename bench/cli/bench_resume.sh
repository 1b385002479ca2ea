#!/usr/bin/env bash
# What --resume costs: a sweep of 1,000 records with its tidy table and
# manifest, run whole with and without --resume (which also appends each
# record to the journal and syncs it once a second), as a whole process;
# prints the best wall time and CPU time of nine runs of each and the
# overheads, for records of the default parameters, for tiny records
# (Runs = 2, Cycles = 3: the journal's share is largest), for records of
# Runs = 20, Cycles = 10 (37 MB of tidy table), and for 100 tiny records
# with --plot (each plot is copied into the journal). Goal: at most 5 %.
# Usage: bench/cli/bench_resume.sh [path/to/pellanor-batch [jobs]]
set -euo pipefail
tool="${1:-build/cli/pellanor-batch}"
jobs="${2:-$(nproc)}"
[ -x "$tool" ] || { echo "no batch tool at $tool" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# "WALL CPU" of one run, in milliseconds (CPU: user and system time).
# The wall time from the clock in nanoseconds (time's is in hundredths).
wall() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%U %S" -o "$work/time" "$tool" --quiet --jobs "$jobs" "$@" --out "$work/o.csv" \
    --tidy "$work/o.tidy.csv" --manifest "$work/o.json" >/dev/null
  end=$(date +%s%N)
  awk -v wall=$(((end - start) / 1000000)) '{ printf "%d %d\n", wall, ($1 + $2) * 1000 }' "$work/time"
}

# Prints the best of nine of each, taken in turns so that the machine's
# noise falls on both alike.
compare() {
  local name="$1" plain="" resumed="" plain_cpu="" resumed_cpu="" a b a_cpu b_cpu
  shift
  wall "$@" >/dev/null  # warm the page cache
  for _ in 1 2 3 4 5 6 7 8 9; do
    read -r a a_cpu < <(wall "$@")
    read -r b b_cpu < <(wall "$@" --resume)
    { [ -z "$plain" ] || [ "$a" -lt "$plain" ]; } && plain=$a
    { [ -z "$resumed" ] || [ "$b" -lt "$resumed" ]; } && resumed=$b
    { [ -z "$plain_cpu" ] || [ "$a_cpu" -lt "$plain_cpu" ]; } && plain_cpu=$a_cpu
    { [ -z "$resumed_cpu" ] || [ "$b_cpu" -lt "$resumed_cpu" ]; } && resumed_cpu=$b_cpu
  done
  [ ! -e "$work/.o.csv.pellanor-journal" ] || { echo "a journal was left" >&2; exit 1; }
  awk -v n="$name" -v a="$plain" -v b="$resumed" -v ac="$plain_cpu" -v bc="$resumed_cpu" 'BEGIN {
    printf "%-37s wall %6d ms, with --resume %6d ms (%+5.1f %%); CPU %6d ms, %6d ms (%+5.1f %%)\n",
           n, a, b, (b / a - 1) * 100, ac, bc, (bc / ac - 1) * 100 }'
}

small=(--seed 1 --unit h --set hours=1 --set rest_hours=1 --set reach=1)
echo "$jobs jobs"
compare "1,000 records, default parameters" --seed 1 --range food1=1:1000:1
compare "1,000 records, Runs 2, Cycles 3" "${small[@]}" --set runs=2 --set cycles=3 --range food1=1:1000:1
compare "1,000 records, Runs 20, Cycles 10" --seed 1 --unit h --set hours=20 --set rest_hours=4 --set reach=1 \
  --set runs=20 --set cycles=10 --range food1=1:1000:1
compare "100 records, Runs 2, Cycles 3, plots" "${small[@]}" --set runs=2 --set cycles=3 --range food1=1:100:1 \
  --plot "$work/p.png"
