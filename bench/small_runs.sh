#!/usr/bin/env bash
# Whole packscan processes where the files and the process weigh as much as
# the energy: the program built as usual against the program built with
# -DPACKSCAN_REFERENCE_ENERGY=ON (the plain energy loop, everything else
# shared), run in turn, each in a fresh folder every time (as a screen runs
# every molecule) and again and again in one folder (a re-run, whose new
# files replace the earlier ones: staging and the data sync). Prints, per
# listing, the median wall time (the shell's clock around the process) and,
# where perf works, the median CPU time (task-clock), the ratios reference /
# this, and whether every folder holds the same thirteen files.
#
#   bench/small_runs.sh FAST_BINARY REFERENCE_BINARY RUNS LISTING...
#   e.g. bench/small_runs.sh build/packscan build-ref/packscan 31 \
#          bench/listings/glycine-zwitterion/atp.dat bench/listings/pyrene/atp.dat
#
# BASE=/dev/shm puts the folders on another file system (default: the
# system's temporary folder); the file system is printed with the figures.
set -euo pipefail
fast=$(realpath "$1"); reference=$(realpath "$2"); runs=$3; shift 3
work=$(mktemp -d -p "${BASE:-${TMPDIR:-/tmp}}")
trap 'rm -rf "$work"' EXIT
outputs=(rb872.dat coord{1..12}.xyz)

perf_works=no
if command -v perf > /dev/null && perf stat -x, -e task-clock -o /dev/null true 2> /dev/null; then perf_works=yes; fi

# One run of a binary in a folder: "wall_ms cpu_ms" (cpu "-" without perf).
# Wall and CPU come from two runs, so that perf's own start is never timed:
# the first is timed by the shell, the second by perf (in a re-run folder
# both are re-runs; a fresh folder is made fresh again for the second).
run_once() {
  local binary=$1 folder=$2 fresh=$3 start end wall cpu=-
  cd "$folder"
  start=$EPOCHREALTIME
  "$binary" > /dev/null 2>&1 || true
  end=$EPOCHREALTIME
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) * 1000 }')
  if [ "$perf_works" = yes ]; then
    if [ "$fresh" = yes ]; then
      mkdir "$folder.cpu" && cp atp.dat "$folder.cpu/" && cd "$folder.cpu"
    fi
    perf stat -x, -e task-clock -o "$work/perf.csv" "$binary" > /dev/null 2>&1 || true
    cpu=$(awk -F, '$3 == "task-clock" { printf "%.3f", $1 }' "$work/perf.csv")
    [ "$fresh" = yes ] && cd "$work" && rm -rf "$folder.cpu"
  fi
  echo "$wall $cpu"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'; }
digest() { (cd "$1" && cat "${outputs[@]}" | md5sum | cut -c1-32); }
ratio() { awk -v r="$1" -v f="$2" 'BEGIN { if (f > 0 && r != "-") printf "%.2fx", r / f; else print "-" }'; }

echo "packscan $fast against $reference"
echo "folders under $(dirname "$work") ($(stat -f -c %T "$work")), $runs runs of each, medians; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %-6s %12s %12s %8s %12s %12s %8s  %s\n' listing folder "wall ms" "ref wall ms" "ratio" \
  "CPU ms" "ref CPU ms" "ratio" "same files"
all_same=yes
for listing in "$@"; do
  listing=$(realpath "$listing")
  name=$(basename "$(dirname "$listing")")
  base=$work/$name
  mkdir -p "$base"
  : > "$base/times"
  for side in fast reference; do
    mkdir "$base/rerun-$side" && cp "$listing" "$base/rerun-$side/atp.dat"
    binary=$fast
    [ "$side" = reference ] && binary=$reference
    (cd "$base/rerun-$side" && "$binary" > /dev/null 2>&1 || true)  # the earlier run a re-run replaces
  done
  for ((k = 0; k < runs; ++k)); do
    # Alternate which build goes first, so that neither always follows the other.
    sides=(fast reference)
    ((k % 2)) && sides=(reference fast)
    for side in "${sides[@]}"; do
      binary=$fast
      [ "$side" = reference ] && binary=$reference
      folder=$base/fresh-$side-$k
      mkdir "$folder" && cp "$listing" "$folder/atp.dat"
      echo "fresh-$side $(run_once "$binary" "$folder" yes)" >> "$base/times"
      echo "rerun-$side $(run_once "$binary" "$base/rerun-$side" no)" >> "$base/times"
    done
  done
  # Every folder holds the files of the first fast run, byte for byte.
  want=$(digest "$base/fresh-fast-0")
  same=yes
  for folder in "$base"/fresh-* "$base"/rerun-*; do
    [ "$(digest "$folder")" = "$want" ] || same=NO
  done
  [ "$same" = yes ] || all_same=NO
  for kind in fresh rerun; do
    wall=$(awk -v k="$kind-fast" '$1 == k { print $2 }' "$base/times" | median)
    refWall=$(awk -v k="$kind-reference" '$1 == k { print $2 }' "$base/times" | median)
    cpu=$(awk -v k="$kind-fast" '$1 == k && $3 != "-" { print $3 }' "$base/times" | median)
    refCpu=$(awk -v k="$kind-reference" '$1 == k && $3 != "-" { print $3 }' "$base/times" | median)
    printf '%-28s %-6s %12s %12s %8s %12s %12s %8s  %s\n' "$name" "$kind" "$wall" "$refWall" \
      "$(ratio "$refWall" "$wall")" "$cpu" "$refCpu" "$(ratio "$refCpu" "$cpu")" "$same"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$all_same" = yes ]
