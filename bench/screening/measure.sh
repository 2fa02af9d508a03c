#!/usr/bin/env bash
# Throughput of screening with packscan's own tools, for docs/screening.md:
# building the listings (Open Babel + packscan-listing) on one core, then
# scanning the built molecules by each method, then the whole chunk job from
# SMILES by each method. Slurm runs on a single-node cluster started on
# localhost (tests/slurm/local-cluster.sh), with as many CPUs as the machine.
#   bench/screening/measure.sh BUILD_DIR [MOLECULES.smi] > figures.md
# Each method is timed from its first command to its results; molecules per
# second are over the whole run. Needs what .ci/setup installs, and root.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
molecules=$(realpath "${2:-$src/bench/screening/molecules.smi}")
cpus=$(nproc)
screen=$src/tools/screen/packscan-screen
export PACKSCAN_BIN="$build" PACKSCAN_SCREEN="$screen"
unset CI  # Snakemake 7 polls cluster jobs every second under CI=true, every ten otherwise

work=$(mktemp -d /tmp/packscan-screening-XXXXXX)
source "$src/tests/slurm/local-cluster.sh"
finish() {
  local status=$?
  trap - EXIT
  cluster_stop || status=1
  [ "$status" -eq 0 ] || cluster_logs >&2
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
cluster_start "$work/cluster" "$cpus"
cd "$work"
grep -v '^#' "$molecules" | grep -v '^[[:space:]]*$' >molecules.smi
count=$(wc -l <molecules.smi)
chunk=$(((count + cpus - 1) / cpus))  # one chunk per core's worth of time

started=0
start() { started=$EPOCHREALTIME; }
# Prints a table row: method, chunk size, seconds, molecules per second.
row() {
  /usr/bin/python3 -c 'import sys; m, c, s, n = sys.argv[1], sys.argv[2], float(sys.argv[3]) - float(sys.argv[4]), int(sys.argv[5]); print(f"| {m} | {c} | {s:.1f} | {n / s:.1f} |")' \
    "$1" "$2" "$EPOCHREALTIME" "$started" "$count"
}
wait_for_jobs() {
  while [ -n "$(squeue -h -j "$1" -t PENDING,CONFIGURING,RUNNING,COMPLETING -o %i)" ]; do sleep 0.2; done
}
# Runs the array script on a split and collects; the work folder is $1.
array_run() {
  local jid cid
  jid=$(sbatch --parsable --array=0-$(($(ls "$1/chunks" | wc -l) - 1)) --cpus-per-task="$2" --output=/dev/null \
    "$src/tools/slurm/packscan-array.sbatch" "$1")
  cid=$(sbatch --parsable --dependency=afterok:"$jid" --output="$1.collect.out" --wrap "$screen collect $1 -o $1/results.csv")
  wait_for_jobs "$jid,$cid"
  grep -q "$count molecules" "$1.collect.out" || { cat "$1.collect.out" >&2; exit 1; }
}
snakemake_run() {
  snakemake -s "$src/workflow/Snakefile" --cores "$cpus" "$@" >"snake-$RANDOM.log" 2>&1
}

echo "Machine: $cpus cores, $(($(awk '/MemTotal/ {print $2}' /proc/meminfo) / 1048576)) GiB; $count molecules;" \
  "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# Building: Open Babel 3-D and charges, then packscan-listing, one molecule at a time.
echo "| building, one core | molecules | seconds | molecules/s | mean s | worst s |"
echo "|---|--:|--:|--:|--:|--:|"
mkdir geometries listings
start
while read -r smiles name; do
  one=$EPOCHREALTIME
  OMP_NUM_THREADS=1 obabel -:"$smiles" --gen3d --partialcharge mmff94 -omol2 -O "geometries/$name.mol2" 2>/dev/null
  mkdir "listings/$name"
  "$build/packscan-listing" "geometries/$name.mol2" -o "listings/$name/atp.dat" 2>/dev/null
  echo "$one $EPOCHREALTIME" >>build-times
done <molecules.smi
/usr/bin/python3 -c 'import sys
t = [float(b) - float(a) for a, b in (line.split() for line in open("build-times"))]
total = float(sys.argv[1]) - float(sys.argv[2])
print(f"| Open Babel + packscan-listing | {len(t)} | {total:.1f} | {len(t) / total:.2f} | {sum(t) / len(t):.2f} | {max(t):.2f} |")' \
  "$EPOCHREALTIME" "$started"
echo

echo "| scanning built molecules | molecules per job | seconds | molecules/s |"
echo "|---|--:|--:|--:|"
cp -r listings loop && start
for dir in loop/*/; do (cd "$dir" && "$build/packscan"); done
row "plain loop, one core" "-"
cp -r listings xargs && start
printf '%s\n' xargs/*/ | xargs -P "$cpus" -n 25 sh -c 'for d; do (cd "$d" && exec "$0"); done' "$build/packscan"
row "xargs -P$cpus -n 25" "-"
start
"$screen" split geometries --chunk "$chunk" -o local >/dev/null && "$screen" run-chunk local/chunks/* -j "$cpus" >/dev/null &&
  "$screen" collect local -o local/results.csv >/dev/null
row "packscan-screen local, -j $cpus" "$chunk"
start
"$screen" split geometries --chunk "$chunk" -o array >/dev/null && array_run array "$cpus"
row "array script, $cpus cores per task" "$chunk"
start
"$screen" split geometries --chunk 1 -o array1 >/dev/null && array_run array1 1
row "array script, one molecule per task" 1
start
snakemake_run --config molecules=geometries out=snake chunk="$chunk" threads="$cpus"
row "Snakemake local" "$chunk"
start
snakemake_run --profile "$src/workflow/profiles/slurm" --config molecules=geometries out=snake-slurm chunk="$chunk" threads="$cpus"
row "Snakemake on Slurm" "$chunk"
echo

echo "| whole chunk job from SMILES | molecules per job | seconds | molecules/s |"
echo "|---|--:|--:|--:|"
start
"$screen" split molecules.smi --chunk "$chunk" -o full-local >/dev/null && "$screen" run-chunk full-local/chunks/* -j "$cpus" >/dev/null &&
  "$screen" collect full-local -o full-local/results.csv >/dev/null
row "packscan-screen local, -j $cpus" "$chunk"
start
"$screen" split molecules.smi --chunk "$chunk" -o full-array >/dev/null && array_run full-array "$cpus"
row "array script, $cpus cores per task" "$chunk"
start
snakemake_run --config molecules=molecules.smi out=full-snake chunk="$chunk" threads="$cpus"
row "Snakemake local" "$chunk"
start
snakemake_run --profile "$src/workflow/profiles/slurm" --config molecules=molecules.smi out=full-snake-slurm chunk="$chunk" threads="$cpus"
row "Snakemake on Slurm" "$chunk"
echo
echo "Statuses of the local run from SMILES: $(tail -n +2 full-local/results.csv | cut -d, -f2 | sort | uniq -c | tr -s ' ' | tr '\n' ';')"
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
