#!/bin/bash
# packscan-array.sbatch: the chunks of a packscan screen as a Slurm job array;
# each task's cores run its chunks' molecules side by side.
#
# From the packscan checkout, after the build and a split into a work folder
# on a file system the nodes share (docs/screening.md, "On Slurm"):
#
#   work=$(mktemp -d "$HOME/packscan-slurm.XXXXXX")
#   cpus=$(sinfo -h -N -o %c | sort -n | head -n 1)
#   packscan-screen split molecules.smi --chunk 2000 -o "$work"
#   chunks=$(($(wc -l <"$work/split.tsv") - 1))
#   max=$(scontrol show config | sed -n 's/^MaxArraySize *= *//p')
#   tasks=$((chunks < max ? chunks : max))
#   jid=$(sbatch --parsable --array=0-$((tasks - 1))%50 --cpus-per-task="$cpus" \
#     --output="$work/slurm-%A_%a.out" tools/slurm/packscan-array.sbatch "$work" --tasks "$tasks")
#   sbatch --dependency=afterok:"$jid" --output="$work/collect-%j.out" \
#     --wrap "packscan-screen collect '$work' -o '$work/results.csv'"
#
# With --tasks T, task K runs chunks K, K+T, K+2T, ... in turn: Slurm refuses
# an array larger than its MaxArraySize (1001 by default), and any number of
# chunks fits in T tasks. Without it, task K runs chunk K alone. WORK/results.csv
# then holds one row per molecule. Other options after WORK go to
# `packscan-screen run-chunk`: --keep report|best|all, --seed N, --builder obabel,
# --conformer planar, --elements extended, --cache DIR (a geometry cache on a
# file system the nodes share). Each task's progress is in its output file;
# `packscan-screen status WORK` tells how far the whole screen is.
# A task cut off (time limit, node failure) resumes where it stopped when it is
# submitted again with the same --tasks (sbatch --array=K ...): its finished
# chunks are passed over; while the first still runs, the new one ends at once
# with status 5. Molecules that fail are rows with their status; the task
# fails only when one of its chunks cannot be run (it runs the others first).
# scancel stops the task with status 143, leaving no status for the molecules
# at work.
# The task runs packscan-screen as the PATH of the submitting shell finds it
# (sbatch passes it on: the environment packscan is installed in, or a build
# tree's folder); PACKSCAN_SCREEN names another command.
#SBATCH --job-name=packscan
#SBATCH --output=slurm-%A_%a.out
set -euo pipefail
usage="usage: sbatch --array=0-K packscan-array.sbatch WORK [--tasks T] [run-chunk options]"
work=${1:?$usage}
shift
tasks=""
if [ "${1:-}" = --tasks ]; then
  tasks=${2:?$usage}
  shift 2
  [[ $tasks =~ ^[1-9][0-9]*$ ]] || { echo "packscan-array.sbatch: --tasks $tasks is not a whole number above 0" >&2; exit 1; }
fi
task=${SLURM_ARRAY_TASK_ID:?"not an array task: submit with sbatch --array=0-K packscan-array.sbatch WORK"}
screen=${PACKSCAN_SCREEN:-packscan-screen}
command -v "$screen" >/dev/null ||
  { echo "packscan-array.sbatch: cannot find $screen: activate the environment packscan is installed in, or put a build tree's folder on the PATH, before sbatch" >&2; exit 2; }
chunks=("$work/chunks/$task")
if [ -n "$tasks" ]; then
  [ -f "$work/split.tsv" ] || { echo "packscan-array.sbatch: $work holds no split" >&2; exit 2; }
  count=$(($(wc -l <"$work/split.tsv") - 1))
  chunks=()
  for ((k = task; k < count; k += tasks)); do chunks+=("$work/chunks/$k"); done
  [ "${#chunks[@]}" -gt 0 ] || { echo "packscan-array.sbatch: task $task of $tasks has no chunk: $work has $count" >&2; exit 0; }
fi
exec "$screen" run-chunk "${chunks[@]}" -j "${SLURM_CPUS_PER_TASK:-1}" "$@"
