#!/usr/bin/env bash
# 1,000 records of Runs = 2, Cycles = 3 (a sweep of the first food's energy
# value) carried out from R, as a data frame, and by the batch tool writing
# its export file and tidy table; both on every CPU the process may use.
# Prints the best of three wall times of each and their ratio.
# Usage: bench/r/bench_r.sh [path/to/pellanor-batch [pellanor_VERSION.tar.gz]]
#   Without a package, scripts/r-package.sh makes one; it is installed in a
#   temporary library.
set -euo pipefail
cd "$(dirname "$0")/../.."
tool="$(realpath "${1:-build/cli/pellanor-batch}")"
[ -x "$tool" ] || { echo "no batch tool at $tool" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
package="${2:-}"
if [ -z "$package" ]; then
  package="$(scripts/r-package.sh "$work/package")"
fi
mkdir -p "$work/library"
MAKEFLAGS="${MAKEFLAGS:--j4}" R CMD INSTALL --no-docs --library="$work/library" "$package" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; exit 1; }

values="$(seq -s, 1 1000)"
best=""
for i in 1 2 3; do
  start=$(date +%s%N)
  "$tool" --quiet --seed 1 --set runs=2 --set cycles=3 --sweep food1="$values" \
    --out "$work/out.csv" --tidy "$work/tidy.csv"
  end=$(date +%s%N)
  ms=$(( (end - start) / 1000000 ))
  if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done

R_LIBS="$work/library" Rscript -e '
  library(pellanor)
  batch_ms <- as.numeric(commandArgs(TRUE)[1])
  tidy <- read.csv(commandArgs(TRUE)[2])
  times <- replicate(3, system.time(result <<- pellanor_run(set = list(runs = 2, cycles = 3),
                                                            sweep = list(food1 = 1:1000), seed = 1))[["elapsed"]])
  stopifnot(identical(result$tidy, tidy))
  r_ms <- min(times) * 1000
  cat(sprintf("1000 records of Runs = 2, Cycles = 3 (%d rows): batch tool with --tidy %.0f ms, pellanor_run() %.0f ms, ratio %.2f (goal: at most 1.5)\n",
              nrow(tidy), batch_ms, r_ms, r_ms / batch_ms))
' "$best" "$work/tidy.csv"
