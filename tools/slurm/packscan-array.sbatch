#!/bin/bash
# packscan-array.sbatch: one chunk of a packscan screen per Slurm array task;
# the task's cores run the chunk's molecules side by side.
#
# From the packscan checkout, after the build and a split into a work folder
# on a file system the nodes share (docs/screening.md, "On Slurm"):
#
#   work=$(mktemp -d "$HOME/packscan-slurm.XXXXXX")
#   cpus=$(sinfo -h -N -o %c | sort -n | head -n 1)
#   packscan-screen split molecules.smi --chunk 2000 -o "$work"
#   jid=$(sbatch --parsable --array=0-$(($(ls "$work/chunks" | wc -l) - 1))%50 --cpus-per-task="$cpus" \
#     --output="$work/slurm-%A_%a.out" tools/slurm/packscan-array.sbatch "$work")
#   sbatch --dependency=afterok:"$jid" --output="$work/collect-%j.out" \
#     --wrap "packscan-screen collect '$work' -o '$work/results.csv'"
#
# WORK/results.csv then holds one row per molecule. Options after WORK go to
# `packscan-screen run-chunk`: --keep report|best|all, --seed N, --builder obabel,
# --conformer planar, --elements extended, --cache DIR (a geometry cache on a
# file system the nodes share). Each task's progress is in its output file; `packscan-screen status
# WORK` tells how far the whole screen is.
# A task cut off (time limit, node failure) resumes where it stopped when it is
# submitted again (sbatch --array=K ...); while the first still runs, the new
# one ends at once with status 5. Molecules that fail are rows with their
# status; the task fails only when the chunk itself cannot be run. scancel
# stops the task with status 143, leaving no status for the molecules at work.
# The task runs packscan-screen as the PATH of the submitting shell finds it
# (sbatch passes it on: the environment packscan is installed in, or a build
# tree's folder); PACKSCAN_SCREEN names another command.
#SBATCH --job-name=packscan
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail
work=${1:?"usage: sbatch --array=0-K packscan-array.sbatch WORK [run-chunk options]"}
shift
task=${SLURM_ARRAY_TASK_ID:?"not an array task: submit with sbatch --array=0-K packscan-array.sbatch WORK"}
screen=${PACKSCAN_SCREEN:-packscan-screen}
command -v "$screen" >/dev/null ||
  { echo "packscan-array.sbatch: cannot find $screen: activate the environment packscan is installed in, or put a build tree's folder on the PATH, before sbatch" >&2; exit 2; }
exec "$screen" run-chunk "$work/chunks/$task" -j "${SLURM_CPUS_PER_TASK:-1}" "$@"
