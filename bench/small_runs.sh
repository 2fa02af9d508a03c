#!/usr/bin/env bash
# Whole packscan processes where the files and the process weigh as much as
# the energy: the program built as usual against the program built with
# -DPACKSCAN_REFERENCE_ENERGY=ON (the plain energy loop, everything else
# shared), run in turn in three kinds of folder:
#   fresh    a new folder every run, as a screen runs every molecule;
#   rerun    the same listing again in one folder: the new files hold the
#            bytes of the earlier ones, so nothing is replaced;
#   changed  a folder holding another molecule's files (OTHER, by default
#            the bundled water, or urea for water itself), run between the
#            timed runs without being timed: every file is replaced, with
#            the data wait and the sync.
# Prints, per listing and kind, the median wall time (the shell's clock
# around the process) and, where perf works, the median CPU time
# (task-clock), the ratios reference / this, and whether every folder ends
# with the same thirteen files.
#
#   bench/small_runs.sh FAST_BINARY REFERENCE_BINARY RUNS LISTING...
#   e.g. bench/small_runs.sh build/packscan build-ref/packscan 31 \
#          bench/listings/glycine-zwitterion/atp.dat bench/listings/pyrene/atp.dat
#
# BASE=/dev/shm puts the folders on another file system (default: the
# system's temporary folder); the file system is printed with the figures.
set -euo pipefail
fast=$(realpath "$1"); reference=$(realpath "$2"); runs=$3; shift 3
examples=$(dirname "$0")/../examples
work=$(mktemp -d -p "${BASE:-${TMPDIR:-/tmp}}")
trap 'rm -rf "$work"' EXIT
outputs=(rb872.dat coord{1..12}.xyz)

perf_works=no
if command -v perf > /dev/null && perf stat -x, -e task-clock -o /dev/null true 2> /dev/null; then perf_works=yes; fi

# Makes `folder` ready for a timed run of `binary` on `listing`: a new folder,
# or one whose earlier files are the listing's own or another molecule's.
prepare() {
  local kind=$1 binary=$2 listing=$3 folder=$4
  case $kind in
    fresh) rm -rf "$folder" && mkdir "$folder" && cp "$listing" "$folder/atp.dat" ;;
    rerun) ;;
    changed) cp "$other" "$folder/atp.dat" && (cd "$folder" && "$binary" > /dev/null 2>&1 || true)
             cp "$listing" "$folder/atp.dat" ;;
  esac
}

# One timed run: "wall_ms cpu_ms" (cpu "-" without perf). Wall and CPU come
# from two runs, each prepared alike, so that perf's own start is never timed.
timed_run() {
  local kind=$1 binary=$2 listing=$3 folder=$4 start end wall cpu=-
  prepare "$kind" "$binary" "$listing" "$folder"
  cd "$folder"
  start=$EPOCHREALTIME
  "$binary" > /dev/null 2>&1 || true
  end=$EPOCHREALTIME
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", (e - s) * 1000 }')
  if [ "$perf_works" = yes ]; then
    prepare "$kind" "$binary" "$listing" "$folder"
    cd "$folder"
    perf stat -x, -e task-clock -o "$work/perf.csv" "$binary" > /dev/null 2>&1 || true
    cpu=$(awk -F, '$3 == "task-clock" { printf "%.3f", $1 }' "$work/perf.csv")
  fi
  echo "$wall $cpu"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'; }
digest() { (cd "$1" && cat "${outputs[@]}" | md5sum | cut -c1-32); }
ratio() { awk -v r="$1" -v f="$2" 'BEGIN { if (f > 0 && r != "-") printf "%.2fx", r / f; else print "-" }'; }

echo "packscan $fast against $reference"
echo "folders under $(dirname "$work") ($(stat -f -c %T "$work")), $runs runs of each, medians;" \
  "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-20s %-8s %10s %10s %7s %10s %10s %7s  %s\n' listing folder "wall ms" "ref wall" "ratio" \
  "CPU ms" "ref CPU" "ratio" "same files"
all_same=yes
for listing in "$@"; do
  listing=$(realpath "$listing")
  name=$(basename "$(dirname "$listing")")
  other=$(realpath "${OTHER:-$examples/water/atp.dat}")
  if cmp -s "$other" "$listing"; then other=$(realpath "$examples/urea/atp.dat"); fi
  base=$work/$name
  mkdir -p "$base"
  : > "$base/times"
  for side in fast reference; do
    binary=$fast
    [ "$side" = reference ] && binary=$reference
    for kind in rerun changed; do
      mkdir "$base/$kind-$side" && cp "$listing" "$base/$kind-$side/atp.dat"
      (cd "$base/$kind-$side" && "$binary" > /dev/null 2>&1 || true)  # the earlier run
    done
  done
  for ((k = 0; k < runs; ++k)); do
    # Alternate which build goes first, so that neither always follows the other.
    sides=(fast reference)
    ((k % 2)) && sides=(reference fast)
    for side in "${sides[@]}"; do
      binary=$fast
      [ "$side" = reference ] && binary=$reference
      for kind in fresh rerun changed; do
        echo "$kind-$side $(timed_run "$kind" "$binary" "$listing" "$base/$kind-$side")" >> "$base/times"
      done
    done
  done
  # Every folder ends with the files of the fast build's fresh run, byte for byte.
  want=$(digest "$base/fresh-fast")
  same=yes
  for folder in "$base"/*-fast "$base"/*-reference; do
    [ "$(digest "$folder")" = "$want" ] || same=NO
  done
  [ "$same" = yes ] || all_same=NO
  for kind in fresh rerun changed; do
    column() { awk -v k="$kind-$1" -v c="$2" '$1 == k && $c != "-" { print $c }' "$base/times" | median; }
    wall=$(column fast 2); refWall=$(column reference 2); cpu=$(column fast 3); refCpu=$(column reference 3)
    printf '%-20s %-8s %10s %10s %7s %10s %10s %7s  %s\n' "$name" "$kind" "$wall" "$refWall" \
      "$(ratio "$refWall" "$wall")" "$cpu" "$refCpu" "$(ratio "$refCpu" "$cpu")" "$same"
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$all_same" = yes ]
