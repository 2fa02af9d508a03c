#!/usr/bin/env bash
# Throughput of screening with packscan's own tools, for docs/screening.md.
# First the CPU cost of a chunk on one core (bench/screening/chunk_cpu.py):
# molecules per CPU second from SMILES with every geometry built and with
# every geometry cached, on sample.smi, druglike.smi and the molecules given,
# and the fixed cost of a chunk. Then each pass times, on the molecules given:
#   - the whole chunk job from SMILES (build, listing, scan, summary, archive)
#     by each method: packscan-screen locally (RDKit, and Open Babel for
#     comparison), the Slurm array script, Snakemake locally and on Slurm;
#   - scanning molecules already built (RDKit's geometries of the first
#     method) by each method: a plain loop and xargs over listings,
#     packscan-screen locally, the array script, Snakemake locally and on Slurm.
# Slurm runs on a single-node cluster started on localhost
# (tests/slurm/local-cluster.sh) with as many CPUs as the machine; chunks hold
# a core's share of the molecules, so every method runs on all cores.
#   bench/screening/measure.sh BUILD_DIR [MOLECULES.smi] [PASSES] > figures.md
# Each wall-clock method uses a geometry cache of its own, new each time, so
# that each builds every geometry.
# Each method is timed from its first command to its results; molecules per
# second are over the whole run, per core = divided by the machine's cores.
# Prints a table per pass and the medians. Needs what .ci/setup installs, and root.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
molecules=$(realpath "${2:-$src/bench/screening/molecules.smi}")
passes=${3:-3}
cpus=$(nproc)
screen=$src/tools/screen/packscan-screen
export PACKSCAN_BIN="$build" PACKSCAN_SCREEN="$screen"
unset CI  # Snakemake 7 polls cluster jobs every second under CI=true, every ten otherwise

/usr/bin/python3 "$src/bench/screening/chunk_cpu.py" "$build" "$src/bench/screening/sample.smi" \
  "$src/bench/screening/druglike.smi" "$molecules" --passes "$passes"
echo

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
chunk=$(((count + cpus - 1) / cpus))

started=0
# Each method starts with a new geometry cache, so that each builds every geometry.
start() { XDG_CACHE_HOME=$(mktemp -d "$work/cache.XXXXXX") && export XDG_CACHE_HOME && started=$EPOCHREALTIME; }
# Records a method's time: pass, table, method, seconds.
record() { echo -e "$1\t$2\t$3\t$(/usr/bin/python3 -c "print(${EPOCHREALTIME} - ${started})")" >>"$work/times.tsv"; }
wait_for_jobs() {
  while [ -n "$(squeue -h -j "$1" -t PENDING,CONFIGURING,RUNNING,COMPLETING -o %i)" ]; do sleep 0.2; done
}
# The array script on a split ($1), then collect.
array_run() {
  local jid cid
  jid=$(sbatch --parsable --array=0-$(($(ls "$1/chunks" | wc -l) - 1)) --cpus-per-task="$cpus" --output=/dev/null \
    "$src/tools/slurm/packscan-array.sbatch" "$1")
  cid=$(sbatch --parsable --dependency=afterok:"$jid" --output="$1.collect.out" --wrap "$screen collect $1 -o $1/results.csv")
  wait_for_jobs "$jid,$cid"
  grep -q "$count molecules" "$1.collect.out" || { cat "$1.collect.out" >&2; exit 1; }
}
local_run() {  # folder, molecules, run-chunk options
  "$screen" split "$2" --chunk "$chunk" -o "$1" >/dev/null
  "$screen" run-chunk "$1"/chunks/* -j "$cpus" "${@:3}" >/dev/null
  "$screen" collect "$1" -o "$1/results.csv" >/dev/null
}
snakemake_run() {  # folder, molecules, Snakemake options
  snakemake -s "$src/workflow/Snakefile" --cores "$cpus" --directory "$1" "${@:3}" \
    --config molecules="$2" out=out chunk="$chunk" threads="$cpus" >"$1.log" 2>&1
}

echo "Machine: $cpus cores, $(($(awk '/MemTotal/ {print $2}' /proc/meminfo) / 1048576)) GiB; $count molecules," \
  "chunks of $chunk; RDKit $(/usr/bin/python3 -c 'import rdkit; print(rdkit.__version__)'), $(obabel -V | cut -d' ' -f1-3);" \
  "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for pass in $(seq "$passes"); do
  p=pass$pass
  mkdir "$p" && cd "$p"
  start && local_run local ../molecules.smi --keep report && record "$pass" smiles "packscan-screen local, RDKit"
  start && local_run local-obabel ../molecules.smi --builder obabel && record "$pass" smiles "packscan-screen local, Open Babel"
  start && "$screen" split ../molecules.smi --chunk "$chunk" -o array >/dev/null && array_run array &&
    record "$pass" smiles "array script"
  start && snakemake_run "$PWD/snake" "$work/molecules.smi" && record "$pass" smiles "Snakemake local"
  start && snakemake_run "$PWD/snake-slurm" "$work/molecules.smi" --profile "$src/workflow/profiles/slurm" &&
    record "$pass" smiles "Snakemake on Slurm"

  # The geometries RDKit built, as files and as listings (not timed).
  mkdir geometries listings
  /usr/bin/python3 - <<'PY'
import csv, shutil
for row in csv.DictReader(open("local/results.csv")):
    if row["status"] == "ok":
        shutil.copyfile(f"local/{row['geometry']}", f"geometries/{row['name']}.xyz")
PY
  for geometry in geometries/*.xyz; do
    name=$(basename "$geometry" .xyz)
    mkdir "listings/$name" && "$build/packscan-listing" "$geometry" -o "listings/$name/atp.dat" 2>/dev/null
  done
  built=$(ls geometries | wc -l)
  cp -r listings loop && start
  for dir in loop/*/; do (cd "$dir" && "$build/packscan"); done
  record "$pass" "built $built" "plain loop, one core"
  cp -r listings xargs && start
  printf '%s\n' xargs/*/ | xargs -P "$cpus" -n 25 sh -c 'for d; do (cd "$d" && exec "$0"); done' "$build/packscan"
  record "$pass" "built $built" "xargs -P$cpus -n 25"
  start && local_run files geometries && record "$pass" "built $built" "packscan-screen local"
  start && "$screen" split geometries --chunk "$chunk" -o files-array >/dev/null && count=$built array_run files-array &&
    record "$pass" "built $built" "array script"
  start && snakemake_run "$PWD/files-snake" "$PWD/geometries" && record "$pass" "built $built" "Snakemake local"
  start && snakemake_run "$PWD/files-snake-slurm" "$PWD/geometries" --profile "$src/workflow/profiles/slurm" &&
    record "$pass" "built $built" "Snakemake on Slurm"
  statuses=$(tail -n +2 local/results.csv | /usr/bin/python3 -c 'import csv, sys, collections
print(", ".join(f"{k} {v}" for k, v in sorted(collections.Counter(r[1] for r in csv.reader(sys.stdin)).items())))')
  cmp -s local/results.csv array/results.csv && cmp -s local/results.csv snake/out/results.csv &&
    cmp -s local/results.csv snake-slurm/out/results.csv && same=yes || same=NO
  echo "Pass $pass: statuses $statuses; results.csv of the four RDKit methods byte-identical: $same;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
  cd "$work"
  find "$p" -mindepth 1 -maxdepth 1 -type d -exec rm -rf {} +
done

/usr/bin/python3 - "$count" "$cpus" "$work/times.tsv" <<'PY'
import csv, statistics, sys
count, cpus = int(sys.argv[1]), int(sys.argv[2])
rows = list(csv.reader(open(sys.argv[3]), delimiter="\t"))
passes = sorted({int(r[0]) for r in rows})
for table in dict.fromkeys(r[1] for r in rows):
    n = count if table == "smiles" else int(table.split()[1])
    title = f"whole chunk job from SMILES, {n} molecules" if table == "smiles" else f"scanning {n} built molecules"
    print(f"\n| {title} | " + " | ".join(f"pass {p}" for p in passes) + " | median | per core |")
    print("|---|" + "--:|" * (len(passes) + 2))
    for method in dict.fromkeys(r[2] for r in rows if r[1] == table):
        rates = [n / float(r[3]) for r in rows if r[1] == table and r[2] == method]
        median = statistics.median(rates)
        print(f"| {method} | " + " | ".join(f"{x:.1f}" for x in rates) + f" | {median:.1f} | {median / cpus:.1f} |")
print("\nMolecules per second of the whole method; per core: the median over the machine's cores.")
PY
echo "Load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
