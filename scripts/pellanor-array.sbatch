#!/bin/bash
# One part of a pellanor-batch run per task of a Slurm job array.
#
#   sbatch --array=0-$((N-1)) scripts/pellanor-array.sbatch PREFIX [BATCH OPTIONS...]
#
# Task i carries out part i+1 of N (the array must be 0..N-1) and writes
# PREFIX.part<i+1>.csv, PREFIX.part<i+1>.tidy.csv and PREFIX.part<i+1>.json;
# join them afterwards, in part order, with "pellanor-batch merge". The
# program is pellanor-batch on PATH, or $PELLANOR_BATCH.
#
# A task that is stopped (SIGTERM two minutes before its time limit, or
# when it is preempted) keeps its finished records in a journal beside its
# export file and is put back in the queue; when it runs again, --resume
# carries on from the first record the journal lacks.
#SBATCH --job-name=pellanor-batch
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --signal=B:TERM@120
#SBATCH --requeue
set -euo pipefail
prefix="$1"
shift
part=$((SLURM_ARRAY_TASK_ID + 1))
# exec: the batch tool is the batch shell, which gets the signal.
exec "${PELLANOR_BATCH:-pellanor-batch}" "$@" --part "$part/$SLURM_ARRAY_TASK_COUNT" --resume \
  --out "$prefix.part$part.csv" --tidy "$prefix.part$part.tidy.csv" --manifest "$prefix.part$part.json"
