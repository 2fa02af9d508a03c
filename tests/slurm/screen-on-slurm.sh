#!/usr/bin/env bash
# Screens twenty-one small molecules from SMILES on a real Slurm cluster
# started on localhost: once with the array script and its collect job, once
# with the Snakemake workflow and its Slurm profile. Open Babel's 3-D
# generation is random, so each cluster result is compared row for row with a
# local packscan-screen run on the geometries that the cluster jobs built.
# Every daemon the test starts is stopped by its PID, also when a step fails.
# usage: screen-on-slurm.sh BUILD_DIR SOURCE_DIR     (status 77: skipped)
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
for tool in munged slurmctld slurmd sbatch snakemake obabel; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (bash .ci/setup installs it)"; exit 77; }
done
[ "$(id -u)" = 0 ] || { echo "skipped: slurmd must run as root to start jobs"; exit 77; }

work=$(mktemp -d /tmp/packscan-slurm-XXXXXX)
source "$src/tests/slurm/local-cluster.sh"
finish() {
  local status=$?
  trap - EXIT
  cluster_stop || status=1
  if [ "$status" -ne 0 ]; then
    cluster_logs >&2
    for log in "$work"/*.out "$work"/snakemake.log "$work"/.snakemake/log/slurm-*.out; do
      [ -f "$log" ] && { echo "== $log"; tail -n 20 "$log"; } >&2
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
fail() { echo "screen-on-slurm: $*" >&2; exit 1; }

cluster_start "$work/cluster" 2 || fail "the cluster did not start"
export PACKSCAN_BIN="$build" PACKSCAN_SCREEN="$src/tools/screen/packscan-screen"
screen=$PACKSCAN_SCREEN
cd "$work"
cat >molecules.smi <<'SMILES'
O water
NC(N)=O urea
NC=O formamide
CC(N)=O acetamide
CC(O)=O acetic_acid
c1ccsc1 thiophene
c1ccoc1 furan
c1cc[nH]c1 pyrrole
c1cnc[nH]1 imidazole
c1cscn1 thiazole
c1ccncc1 pyridine
c1cncnc1 pyrimidine
c1cnccn1 pyrazine
c1ccccc1 benzene
Oc1ccccc1 phenol
Nc1ccccc1 aniline
O=Cc1ccccc1 benzaldehyde
N#Cc1ccccc1 benzonitrile
c1ccc2ccccc2c1 naphthalene
Cn1cnc2c1c(=O)n(C)c(=O)n2C caffeine
C[N+](C)(C)C tetramethylammonium
SMILES
molecules=$(wc -l <molecules.smi)

# Waits up to $1 seconds until none of the jobs $2 (ids separated by commas)
# is queued or running.
wait_for_jobs() {
  local end=$((SECONDS + $1)) states
  while :; do
    if states=$(squeue -h -j "$2" -t PENDING,CONFIGURING,RUNNING,COMPLETING,SUSPENDED -o "%i %T %r"); then
      [ -z "$states" ] && return 0
      ! grep -q DependencyNeverSatisfied <<<"$states" || fail "a job waits for one that failed: $states"
    fi
    [ "$SECONDS" -lt "$end" ] || fail "jobs still queued or running after $1 s: $states"
    sleep 0.5
  done
}

# Compares the results of a cluster run (folder $1) with a local run of
# packscan-screen on the geometries its jobs kept: every row the same but for
# where the geometry lies.
compare_with_local() {
  local cluster=$1 local_run=$1-local
  mkdir "$cluster-geometries"
  /usr/bin/python3 - "$cluster" "$cluster-geometries" <<'PY'
import csv, shutil, sys
cluster, target = sys.argv[1:]
for row in csv.DictReader(open(f"{cluster}/results.csv")):
    if row["geometry"]:
        shutil.copyfile(f"{cluster}/{row['geometry']}", f"{target}/{row['name']}.mol2")
PY
  "$screen" split "$cluster-geometries" --chunk 7 -o "$local_run" >/dev/null
  "$screen" run-chunk "$local_run"/chunks/* -j 2 >/dev/null
  "$screen" collect "$local_run" -o "$local_run/results.csv" >/dev/null
  /usr/bin/python3 - "$cluster/results.csv" "$local_run/results.csv" molecules.smi <<'PY' || fail "$cluster differs from the local run"
import csv, sys
cluster_file, local_file, smiles_file = sys.argv[1:]
smiles = dict(reversed(line.split()) for line in open(smiles_file))
cluster = list(csv.DictReader(open(cluster_file)))
local = {row["name"]: row for row in csv.DictReader(open(local_file))}
same = "name,status,atoms,best_fai,best_a,best_b,best_total_kjmol,trials,warnings".split(",")
problems = []
if [row["name"] for row in cluster] != list(smiles):
    problems.append(f"rows {[row['name'] for row in cluster]} for molecules {list(smiles)}")
for row in cluster:
    name = row["name"]
    if row["smiles"] != smiles.get(name):
        problems.append(f"{name}: SMILES {row['smiles']!r}")
    if name not in local or [row[c] for c in same] != [local[name][c] for c in same]:
        problems.append(f"{name}: cluster {[row[c] for c in same]} local {[local.get(name, {}).get(c) for c in same]}")
ok = [row for row in cluster if row["status"] == "ok"]
if len(ok) != len(cluster) - 1 or any(row["status"] != "charged" for row in cluster if row not in ok):
    problems.append("expected every molecule ok but the charged one: " + str([(r["name"], r["status"]) for r in cluster]))
print("\n".join(problems), file=sys.stderr)
sys.exit(1 if problems else 0)
PY
}

# The array script and its collect job, submitted as the script's header shows.
"$screen" split molecules.smi --chunk 7 -o array >/dev/null
jid=$(sbatch --parsable --array=0-$(($(ls array/chunks | wc -l) - 1))%2 --cpus-per-task=2 "$src/tools/slurm/packscan-array.sbatch" array --keep report) &&
  cid=$(sbatch --parsable --dependency=afterok:"$jid" --wrap "$screen collect array -o array/results.csv")
wait_for_jobs 150 "$jid,$cid"
# A job's state does not show whether it ran: its output does.
for k in 0 1 2; do
  grep -q "array/chunks/$k: 7 molecules done" "slurm-${jid}_$k.out" || fail "array task $k: $(cat "slurm-${jid}_$k.out")"
done
grep -q "array/results.csv: $molecules molecules from 3 chunks" "slurm-$cid.out" || fail "collect job: $(cat "slurm-$cid.out")"
compare_with_local array

# The Snakemake workflow with the Slurm profile. CI=true makes Snakemake 7
# look at its jobs every second instead of every ten.
CI=true snakemake -s "$src/workflow/Snakefile" --profile "$src/workflow/profiles/slurm" \
  --config molecules=molecules.smi out=snake chunk=7 keep=report threads=2 >snakemake.log 2>&1 ||
  fail "snakemake ended with status $?"
submitted=$(grep -c "Submitted job .* with external jobid" snakemake.log || true)
[ "$submitted" = 3 ] || fail "Snakemake sent $submitted chunk jobs to Slurm instead of 3"
compare_with_local snake
echo "screen-on-slurm: the array script and Snakemake on Slurm give the rows of local runs"
