#!/usr/bin/env bash
# Runs the Slurm commands of the README and docs/screening.md as written (the
# blocks tagged screen-slurm and screen-snakemake-slurm: the array script with
# its collect job, Snakemake with its Slurm profile) on a real Slurm cluster
# started on localhost, in a copy of the checkout's files with a HOME of its
# own. Each must give a results.csv byte for byte that of a local run of the
# same list, and leave nothing in the checkout. Every daemon the test starts
# is stopped by its PID, also when a step fails.
# usage: screen-on-slurm.sh BUILD_DIR SOURCE_DIR     (status 77: skipped)
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
for tool in munged slurmctld slurmd sbatch snakemake git; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (bash .ci/setup installs it)"; exit 77; }
done
/usr/bin/python3 -c 'import rdkit' 2>/dev/null || { echo "skipped: no RDKit (bash .ci/setup installs it)"; exit 77; }
[ "$(id -u)" = 0 ] || { echo "skipped: slurmd must run as root to start jobs"; exit 77; }

work=$(mktemp -d /tmp/packscan-slurm-XXXXXX)
source "$src/tests/slurm/local-cluster.sh"
finish() {
  local status=$?
  trap - EXIT
  cluster_stop || status=1
  if [ "$status" -ne 0 ]; then
    cluster_logs >&2
    find "$work/home" -name '*.out' -o -name '*.log' | while read -r log; do
      echo "== $log"; tail -n 20 "$log"
    done >&2
  fi
  rm -rf "$work"
  exit "$status"
}
trap finish EXIT
fail() { echo "screen-on-slurm: $*" >&2; exit 1; }

cluster_start "$work/cluster" 2 || fail "the cluster did not start"
# packscan-screen as an activated environment puts it on the PATH; sbatch
# passes the PATH on to the jobs.
export PATH="$build:$PATH"
checkout=$work/checkout
mkdir "$checkout" "$work/home"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
  tar --create --null --files-from=- --ignore-failed-read --file=- 2>/dev/null) | tar --extract --directory="$checkout"
find "$checkout" | sort >"$work/before"

# The local run that every cluster run must equal.
screen=packscan-screen
export XDG_CACHE_HOME=$work/cache  # the local run's; the commands below use their HOME's
"$screen" split "$src/bench/screening/sample.smi" --chunk 10 -o "$work/local" >/dev/null
"$screen" run-chunk "$work"/local/chunks/* -j 2 >/dev/null
"$screen" collect "$work/local" -o "$work/local/results.csv" >/dev/null

# Waits up to $1 seconds until no job is queued or running.
wait_for_jobs() {
  local end=$((SECONDS + $1)) states
  while :; do
    if states=$(squeue -h -t PENDING,CONFIGURING,RUNNING,COMPLETING,SUSPENDED -o "%i %T %r"); then
      [ -z "$states" ] && return 0
      ! grep -q DependencyNeverSatisfied <<<"$states" || fail "a job waits for one that failed: $states"
    fi
    [ "$SECONDS" -lt "$end" ] || fail "jobs still queued or running after $1 s: $states"
    sleep 0.5
  done
}

for file in README.md docs/screening.md; do
  for tag in screen-slurm screen-snakemake-slurm; do
    commands=$(/usr/bin/python3 "$src/tests/screen/docs_blocks.py" "$tag" "$checkout/$file") || fail "$file has no $tag block"
    home=$work/home/$(basename "$file" .md)-$tag
    mkdir "$home"
    # CI=true makes Snakemake 7 look at its jobs every second instead of every ten.
    (cd "$checkout" && env -u PYTHONDONTWRITEBYTECODE -u PYTHONPYCACHEPREFIX -u XDG_CACHE_HOME HOME="$home" CI=true \
      bash -euo pipefail -c "$commands") >"$home.log" 2>&1 ||
      { cat "$home.log" >&2; fail "the $tag commands of $file failed"; }
    wait_for_jobs 240
    results=$(find "$home" -name results.csv -not -path "*/chunks/*")
    [ -n "$results" ] && [ "$(echo "$results" | wc -l)" = 1 ] || fail "$file, $tag: not one results.csv: $results"
    cmp "$results" "$work/local/results.csv" || fail "$file, $tag: $results differs from the local run's"
    if [ "$tag" = screen-slurm ]; then
      # A job's state does not show whether it ran: its output does.
      for k in 0 1 2; do
        grep -q "/chunks/$k: [0-9]* molecules done" "$home"/packscan-slurm.*/slurm-*_$k.out ||
          fail "$file: array task $k: $(cat "$home"/packscan-slurm.*/slurm-*_$k.out)"
      done
    else
      submitted=$(grep -c "Submitted job .* with external jobid" "$home.log" || true)
      [ "$submitted" = 3 ] || fail "$file: Snakemake sent $submitted chunk jobs to Slurm instead of 3"
    fi
    echo "screen-on-slurm: $file, $tag: the same bytes as the local run"
  done
done
find "$checkout" | sort >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "the commands left the files above in the checkout"
echo "screen-on-slurm: the array script and Snakemake on Slurm give the bytes of a local run"
