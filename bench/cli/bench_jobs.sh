#!/usr/bin/env bash
# The batch tool on every core and in bounded memory, as a whole process:
# - a sweep of 32 records of the default parameters, without and with
#   --plot: wall time with --jobs 1 and with one job per usable CPU, and
#   the speed-up against the number of CPUs (each the best of three runs);
#   then the same against --jobs 1 on a single CPU. (With --jobs 1 on
#   every CPU a record's plot is drawn on all of them, so only its
#   simulation runs on one.)
# - peak resident memory of 1,000 records of Runs = 2, Cycles = 3 against
#   one such record;
# - peak resident memory of 8 default records with --jobs 8;
# - first (and alone with --ratios): one process on the N usable CPUs
#   against N separate --part k/N processes started at once, for 10,000
#   records of Runs = 2, Cycles = 3 and for 32 default records without
#   and with --plot: the ratio of their wall times (best of three each;
#   1.0 is as fast as the parts).
# Usage: bench/cli/bench_jobs.sh [--ratios] [path/to/pellanor-batch]
set -euo pipefail
only_ratios=no
if [ "${1:-}" = --ratios ]; then only_ratios=yes; shift; fi
tool="${1:-build/cli/pellanor-batch}"
[ -x "$tool" ] || { echo "no batch tool at $tool" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cpus="$(nproc)"  # the CPUs this process may run on
first_cpu="$(awk '/^Cpus_allowed_list/ { split($2, a, /[-,]/); print a[1] }' /proc/self/status)"

# Prints "WALL_SECONDS PEAK_KB" of one run of the tool.
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$tool" --quiet "$@" >/dev/null
  cat "$work/time"
}
measure_on_one_cpu() {
  taskset -c "$first_cpu" /usr/bin/time -f "%e %M" -o "$work/time" "$tool" --quiet "$@" >/dev/null
  cat "$work/time"
}
# The best wall time of three runs: a shared machine's noise only ever
# adds time. $1: measure or measure_on_one_cpu.
best_of_three() {
  local how="$1" best="" wall
  shift
  for _ in 1 2 3; do
    read -r wall _ < <("$how" "$@")
    best="$(awk -v a="$wall" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')"
  done
  echo "$best"
}

# Wall seconds of N --part k/N processes started together.
parts_wall() {
  local start end k
  start="$(date +%s.%N)"
  for k in $(seq 1 "$cpus"); do
    "$tool" --quiet "$@" --part "$k/$cpus" --out "$work/part$k.csv" >/dev/null &
  done
  wait
  end="$(date +%s.%N)"
  awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}
best_parts() {
  local best="" wall
  for _ in 1 2 3; do
    wall="$(parts_wall "$@")"
    best="$(awk -v a="$wall" -v b="$best" 'BEGIN { print (b == "" || a < b) ? a : b }')"
  done
  echo "$best"
}
ratio() {
  local name="$1" whole parts
  shift
  whole="$(best_of_three measure "$@" --out "$work/x.csv")"
  parts="$(best_parts "$@")"
  awk -v n="$name" -v w="$whole" -v p="$parts" -v c="$cpus" 'BEGIN {
    printf "%s on %d CPUs: one process %.2f s, %d --part processes %.2f s: ratio %.2f\n", n, c, w, c, p, w / p }'
}
ratio "10,000 records of Runs = 2, Cycles = 3" --seed 1 --set runs=2 --set cycles=3 --range food1=1:10000:1
ratio "32 default records" --seed 1 --sweep "food1=$(seq -s, 1 32)"
ratio "32 default records with --plot" --seed 1 --sweep "food1=$(seq -s, 1 32)" --plot "$work/p.png"
rm -f "$work"/p_*.png
[ "$only_ratios" = yes ] && exit 0

sweep="food1=$(seq -s, 1 32)"
for plot in no yes; do
  extra=()
  [ "$plot" = yes ] && extra=(--plot "$work/p.png")
  one="$(best_of_three measure --seed 1 --sweep "$sweep" --out "$work/x.csv" "${extra[@]}" --jobs 1)"
  all="$(best_of_three measure --seed 1 --sweep "$sweep" --out "$work/x.csv" "${extra[@]}" --jobs "$cpus")"
  single="$(best_of_three measure_on_one_cpu --seed 1 --sweep "$sweep" --out "$work/x.csv" "${extra[@]}" --jobs 1)"
  awk -v p="$plot" -v one="$one" -v all="$all" -v n="$cpus" -v single="$single" 'BEGIN {
    printf "32 default records, plot %s: --jobs 1 %.2f s, --jobs %d %.2f s: speed-up %.2f = %.2f x cores\n",
           p, one, n, all, one / all, one / all / n
    printf "  against --jobs 1 on one CPU (%.2f s): speed-up %.2f = %.2f x cores\n", single, single / all, single / all / n }'
  rm -f "$work"/p_*.png
done

small=(--seed 1 --set runs=2 --set cycles=3 --out "$work/x.csv")
read -r _ single < <(measure "${small[@]}")
read -r wall many < <(measure "${small[@]}" --range food1=1:1000:1)
awk -v one="$single" -v many="$many" -v wall="$wall" 'BEGIN {
  printf "Runs = 2, Cycles = 3: 1 record peak RSS %.1f MB; 1,000 records %.1f MB (%.1f x), %.2f s\n",
         one / 1024, many / 1024, many / one, wall }'
read -r _ many < <(measure "${small[@]}" --range food1=1:1000:1 --jobs 1)
awk -v one="$single" -v many="$many" 'BEGIN {
  printf "  the same with --jobs 1: %.1f MB (%.1f x one record)\n", many / 1024, many / one }'

read -r _ single < <(measure --seed 1 --out "$work/x.csv")
read -r wall eight < <(measure --seed 1 --sweep food1=1,2,3,4,5,6,7,8 --out "$work/x.csv" --jobs 8)
awk -v one="$single" -v eight="$eight" -v wall="$wall" 'BEGIN {
  printf "default record: peak RSS %.1f MB; 8 with --jobs 8: %.1f MB, %.2f s\n", one / 1024, eight / 1024, wall }'
read -r _ eight < <(measure --seed 1 --sweep food1=1,2,3,4,5,6,7,8 --out "$work/x.csv" --plot "$work/p.png" --jobs 8)
awk -v eight="$eight" 'BEGIN { printf "  the same with --plot: %.1f MB\n", eight / 1024 }'
