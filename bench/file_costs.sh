#!/usr/bin/env bash
# What the files cost a whole packscan process: two builds (say, before and
# after a change to how the output files are written) side by side, each run
# in turn in a fresh folder and again and again in one folder (a re-run, where
# the new files replace earlier ones), under a folder of your choice (its file
# system is what is measured: /tmp, /dev/shm, an NFS mount). Prints the median
# wall time of each over RUNS alternating runs.
#
#   bench/file_costs.sh BINARY_A BINARY_B LISTING BASE_FOLDER [RUNS]
#   e.g. bench/file_costs.sh build-before/packscan build/packscan examples/water/atp.dat /tmp 61
set -euo pipefail
a=$(realpath "$1"); b=$(realpath "$2"); listing=$(realpath "$3"); base=$4; runs=${5:-41}
work=$(mktemp -d -p "$base")
trap 'rm -rf "$work"' EXIT

# Milliseconds of one run of a binary in a folder, timed by the shell itself.
run_ms() {
  local binary=$1 folder=$2 start end
  cd "$folder"
  start=$EPOCHREALTIME
  "$binary" > /dev/null 2>&1 || true
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) * 1000 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

mkdir "$work/rerun-a" "$work/rerun-b"
cp "$listing" "$work/rerun-a/atp.dat"
cp "$listing" "$work/rerun-b/atp.dat"
: > "$work/times"
for ((k = 0; k < runs; ++k)); do
  for side in a b; do
    binary=$a
    [ "$side" = b ] && binary=$b
    echo "rerun-$side $(run_ms "$binary" "$work/rerun-$side")" >> "$work/times"
    mkdir "$work/fresh-$side-$k" && cp "$listing" "$work/fresh-$side-$k/atp.dat"
    echo "fresh-$side $(run_ms "$binary" "$work/fresh-$side-$k")" >> "$work/times"
  done
done
echo "listing $listing under $base ($(stat -f -c %T "$work")), $runs runs each, median ms:"
for kind in fresh rerun; do
  printf '  %-6s A %8s   B %8s\n' "$kind" "$(awk -v k="$kind-a" '$1 == k { print $2 }' "$work/times" | median)" \
    "$(awk -v k="$kind-b" '$1 == k { print $2 }' "$work/times" | median)"
done
