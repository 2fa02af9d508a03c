#!/bin/bash
# packscan-array.sbatch: one chunk of a packscan screen per Slurm array task;
# the task's cores run the chunk's molecules side by side.
#
# From the packscan checkout, after the build and a split:
#
#   tools/screen/packscan-screen split molecules.smi --chunk 500 -o work
#
# submit one task per chunk (at most 50 at a time here, 8 cores each) and a
# collect job that runs once every task has ended well:
#
#   jid=$(sbatch --parsable --array=0-$(($(ls work/chunks | wc -l) - 1))%50 --cpus-per-task=8 tools/slurm/packscan-array.sbatch work) && sbatch --dependency=afterok:$jid --wrap "tools/screen/packscan-screen collect work -o work/results.csv"
#
# work/results.csv then holds one row per molecule. Options after WORK go to
# `packscan-screen run-chunk`: --charges gasteiger, --keep report|all.
# A task cut off (time limit, node failure) resumes where it stopped when it is
# submitted again (sbatch --array=K ...). Molecules that fail are rows with
# their status; the task fails only when the chunk itself cannot be run.
# The task runs packscan-screen from the submit folder; PACKSCAN_SCREEN names
# it elsewhere.
#SBATCH --job-name=packscan
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail
work=${1:?"usage: sbatch --array=0-K packscan-array.sbatch WORK [run-chunk options]"}
shift
screen=${PACKSCAN_SCREEN:-$SLURM_SUBMIT_DIR/tools/screen/packscan-screen}
exec "$screen" run-chunk "$work/chunks/$SLURM_ARRAY_TASK_ID" -j "${SLURM_CPUS_PER_TASK:-1}" "$@"
