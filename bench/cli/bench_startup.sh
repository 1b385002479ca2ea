#!/usr/bin/env bash
# Start-up cost of the batch tool as a whole process: a run of one repeat
# of one day in hours, repeated; prints the median and the slowest wall
# time, the largest peak resident memory and the shared libraries the
# process loads, beside two start-up floors timed the same way: a process
# that does nothing (/bin/true), and the tool printing its version (the
# same libraries loaded, no run). Goal: the tiny run within 3 x the floor.
# Usage: bench/cli/bench_startup.sh [path/to/pellanor-batch [repeats]]
set -euo pipefail
tool="${1:-build/cli/pellanor-batch}"
repeats="${2:-50}"
[ -x "$tool" ] || { echo "no batch tool at $tool" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
args=(--seed 1 --set runs=1 --set cycles=1 --unit h --out "$work/x.csv")

"$tool" "${args[@]}" 2>/dev/null  # warm the page cache
for ((i = 0; i < repeats; ++i)); do
  /usr/bin/time -f "%e %M" -o "$work/time" "$tool" "${args[@]}" 2>/dev/null
  start=$(date +%s%N)
  "$tool" "${args[@]}" 2>/dev/null
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(cut -d' ' -f2 "$work/time")" >> "$work/runs"
done
# The median wall time in microseconds of the command, run $repeats times.
median_of() {
  rm -f "$work/floor"
  for ((i = 0; i < repeats; ++i)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 ))" >> "$work/floor"
  done
  sort -n "$work/floor" | awk -v n="$repeats" '{ wall[NR] = $1 } END { print wall[int((n + 1) / 2)] }'
}
nothing=$(median_of /bin/true)
version=$(median_of "$tool" --version)
sort -n "$work/runs" | awk -v n="$repeats" -v nothing="$nothing" -v version="$version" '
  { wall[NR] = $1; if ($2 > rss) rss = $2 }
  END { median = wall[int((n + 1) / 2)]
        printf "tiny run, %d repeats: wall median %.1f ms, slowest %.1f ms; peak RSS %.1f MB (goal <= 20 MB)\n",
               n, median / 1000, wall[n] / 1000, rss / 1024
        printf "start-up floors: /bin/true %.1f ms (tiny run %.2f x), the tool'"'"'s --version %.1f ms (tiny run %.2f x); goal <= 3 x\n",
               nothing / 1000, median / nothing, version / 1000, median / version }'

LD_DEBUG=libs "$tool" "${args[@]}" 2> "$work/libs" >/dev/null || true
loaded=$(grep -c 'calling init:' "$work/libs" || true)
echo "shared libraries initialised: $loaded"
for name in imgcodecs gdal hdf5 Qt; do
  if grep 'calling init:' "$work/libs" | grep -qi "$name"; then echo "  loads $name"; fi
done
