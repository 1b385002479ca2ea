#!/usr/bin/env bash
# A batch carried out as a Slurm job array of 4 on a throw-away
# single-node cluster, merged, equals the batch carried out whole.
# Usage: split_slurm.sh PELLANOR_BATCH SOURCE_DIR
set -euo pipefail
batch="$1"
source_dir="$2"
work="$(mktemp -d)"
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
args=(--seed 11 --unit h --set hours=2 --set rest_hours=2 --set reach=1 --set runs=3 --set cycles=2
      --sweep p1=0.1,0.2,0.3 --range food1=100:130:10)
"$batch" "${args[@]}" --out whole.csv --tidy whole.tidy.csv 2>/dev/null

# Submits the array and waits for it; runs inside the cluster.
run_array() {
  local folder="$1" program="$2" sources="$3" job
  shift 3
  job="$(sbatch --parsable --array=0-3 --chdir="$folder" --output="$folder/task-%a.log" \
    --export=ALL,PELLANOR_BATCH="$program" "$sources/scripts/pellanor-array.sbatch" "$folder/run" "$@")" || return 1
  # sbatch --wait polls slowly; squeue shows the array until every task ends.
  for _ in $(seq 600); do
    squeue -h -j "$job" 2>/dev/null | grep -q . || return 0
    sleep 0.1
  done
  echo "the job array $job did not finish within a minute" >&2
  return 1
}
"$source_dir/scripts/slurm-test-cluster.sh" bash -c "set -eu; $(declare -f run_array); run_array \"\$@\"" run_array \
  "$work" "$batch" "$source_dir" "${args[@]}"

for k in 1 2 3 4; do
  [ -f "run.part$k.csv" ] || { echo "part $k was not written:" >&2; cat "task-$((k - 1)).log" >&2 || true; exit 1; }
done
"$batch" merge merged.csv run.part{1..4}.csv --check run.part{1..4}.json
"$batch" merge merged.tidy.csv run.part{1..4}.tidy.csv
cmp whole.csv merged.csv
cmp whole.tidy.csv merged.tidy.csv
echo "4 parts as a Slurm job array merged equal the whole batch"
