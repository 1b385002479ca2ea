#!/usr/bin/env bash
# Start-up cost of the batch tool as a whole process: a run of one repeat
# of one day in hours, repeated; prints the median and the slowest wall
# time, the largest peak resident memory and the shared libraries the
# process loads.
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
sort -n "$work/runs" | awk -v n="$repeats" '
  { wall[NR] = $1; if ($2 > rss) rss = $2 }
  END { printf "tiny run, %d repeats: wall median %.1f ms, slowest %.1f ms; peak RSS %.1f MB\n",
               n, wall[int((n + 1) / 2)] / 1000, wall[n] / 1000, rss / 1024 }'

LD_DEBUG=libs "$tool" "${args[@]}" 2> "$work/libs" >/dev/null || true
loaded=$(grep -c 'calling init:' "$work/libs" || true)
echo "shared libraries initialised: $loaded"
for name in imgcodecs gdal hdf5 Qt; do
  if grep 'calling init:' "$work/libs" | grep -qi "$name"; then echo "  loads $name"; fi
done
