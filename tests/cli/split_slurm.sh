#!/usr/bin/env bash
# A batch carried out as a Slurm job array of 4 on a throw-away
# single-node cluster, merged, equals the batch carried out whole, also
# when a running task is requeued (stopped, and carried on from its
# journal when it runs again).
# Usage: split_slurm.sh PELLANOR_BATCH SOURCE_DIR
set -euo pipefail
batch="$1"
source_dir="$2"
work="$(mktemp -d)"
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT
cd "$work"
# Some 140 records a part, about two seconds of work each.
args=(--seed 11 --unit h --set hours=20 --set rest_hours=4 --set reach=1 --set runs=200 --set cycles=10
      --sweep p1=0.1,0.2,0.3 --range food1=100:2000:10 --jobs 1)
"$batch" "${args[@]}" --jobs 8 --out whole.csv --tidy whole.tidy.csv 2>/dev/null

# Submits the array, requeues task 1 once its journal holds records, and
# waits for the array; runs inside the cluster.
run_array() {
  local folder="$1" program="$2" sources="$3" job index="$1/.run.part2.csv.pellanor-journal/index"
  shift 3
  job="$(sbatch --parsable --array=0-3 --chdir="$folder" --output="$folder/task-%a.log" --open-mode=append \
    --export=ALL,PELLANOR_BATCH="$program" "$sources/scripts/pellanor-array.sbatch" "$folder/run" "$@")" || return 1
  for _ in $(seq 600); do
    [ -s "$index" ] && break
    sleep 0.01
  done
  [ -s "$index" ] || { echo "task 1 kept no journal" >&2; return 1; }
  scontrol requeue "${job}_1"
  # The requeued task starts again once the credential of its first run
  # has expired (the cluster's cred_expire, 5 s, and a second).
  # sbatch --wait polls slowly; squeue shows the array until every task
  # ends (but for a moment while a task is requeued).
  for _ in $(seq 900); do
    squeue -j "$job" -o "%i %T %r %S" >>"$folder/squeue.log" 2>&1
    if ! squeue -h -j "$job" 2>/dev/null | grep -q .; then
      sleep 0.5
      squeue -h -j "$job" 2>/dev/null | grep -q . || { [ -f "$folder/run.part2.csv" ] || return 1; return 0; }
    fi
    sleep 0.1
  done
  echo "the job array $job did not finish within 90 seconds" >&2
  return 1
}
"$source_dir/scripts/slurm-test-cluster.sh" bash -c "set -eu; $(declare -f run_array); run_array \"\$@\"" run_array \
  "$work" "$batch" "$source_dir" "${args[@]}"

for k in 1 2 3 4; do
  [ -f "run.part$k.csv" ] || { echo "part $k was not written:" >&2; cat "task-$((k - 1)).log" squeue.log >&2 || true; exit 1; }
done
grep -q "resumed at record" task-1.log || { echo "task 1 did not carry on from its journal:" >&2; cat task-1.log >&2; exit 1; }
[ -z "$(find . -mindepth 1 -name '.*')" ] || { echo "hidden files are left:" >&2; find . -mindepth 1 -name '.*' >&2; exit 1; }
"$batch" merge merged.csv run.part{1..4}.csv --check run.part{1..4}.json
"$batch" merge merged.tidy.csv run.part{1..4}.tidy.csv
cmp whole.csv merged.csv
cmp whole.tidy.csv merged.tidy.csv
[ -n "${DEBUG_SLURM:-}" ] && grep -v RUNNING squeue.log | uniq >&2
echo "4 parts as a Slurm job array, one of them requeued, merged equal the whole batch"
