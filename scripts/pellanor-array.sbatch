#!/bin/bash
# One part of a pellanor-batch run per task of a Slurm job array.
#
#   sbatch --array=0-$((N-1)) scripts/pellanor-array.sbatch PREFIX [BATCH OPTIONS...]
#
# Task i carries out part i+1 of N (the array must be 0..N-1) and writes
# PREFIX.part<i+1>.csv, PREFIX.part<i+1>.tidy.csv and PREFIX.part<i+1>.json;
# join them afterwards, in part order, with "pellanor-batch merge". The
# program is pellanor-batch on PATH, or $PELLANOR_BATCH.
#SBATCH --job-name=pellanor-batch
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail
prefix="$1"
shift
part=$((SLURM_ARRAY_TASK_ID + 1))
exec "${PELLANOR_BATCH:-pellanor-batch}" "$@" --part "$part/$SLURM_ARRAY_TASK_COUNT" \
  --out "$prefix.part$part.csv" --tidy "$prefix.part$part.tidy.csv" --manifest "$prefix.part$part.json"
