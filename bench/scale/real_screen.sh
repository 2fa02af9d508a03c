#!/usr/bin/env bash
# A real screen at scale: COUNT molecules (default 10,000) enumerated by
# bench/scale/enumerate.py, split into chunks of CHUNK (default 1000), run by
# one run-chunk of every chunk on two workers (-j 2) with a new geometry
# cache, collected and reported; then a second screen of the same list from
# that cache. Prints the wall and CPU time of each run-chunk (it and every
# process it starts), the molecules per second, the files and bytes of the
# work folder and of the cache, and the archive's bytes per molecule.
#   bench/scale/real_screen.sh BUILD_DIR [COUNT] [CHUNK]
set -euo pipefail
build=$(cd "$1" && pwd)
count=${2:-10000}
chunk=${3:-1000}
src=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d /tmp/packscan-real-screen-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export PACKSCAN_BIN=$build XDG_CACHE_HOME=$tmp/cache
screen=$build/packscan-screen
/usr/bin/python3 "$src/bench/scale/enumerate.py" "$count" >"$tmp/molecules.smi"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

# wall s, CPU s of the command and all it started
timed() {
  /usr/bin/python3 - "$@" <<'PY'
import os, sys, time
start = time.perf_counter()
pid = os.fork()
if pid == 0:
    fd = os.open(os.devnull, os.O_WRONLY)
    os.dup2(fd, 1)
    os.dup2(fd, 2)
    os.execvp(sys.argv[1], sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
if os.waitstatus_to_exitcode(status):
    sys.exit(f"{' '.join(sys.argv[1:])} failed")
print(f"{time.perf_counter() - start:.1f} {usage.ru_utime + usage.ru_stime:.1f}")
PY
}

files_bytes() {
  echo "$(find "$1" -type f | wc -l) files, $(du -sb "$1" | cut -f1) bytes"
}

for pass in first second; do
  work=$tmp/$pass
  "$screen" split "$tmp/molecules.smi" --chunk "$chunk" -o "$work" >/dev/null
  read -r wall cpu < <(timed "$screen" run-chunk "$work"/chunks/* -j 2)
  "$screen" collect "$work" -o "$work/results.csv" >/dev/null
  echo "$pass screen ($([ $pass = first ] && echo 'every geometry built' || echo 'every geometry from the cache')):" \
    "$count molecules in $wall s wall, $cpu CPU s: $(/usr/bin/python3 -c "print(f'{$count / $wall:.1f} molecules/s, {$count / $cpu:.1f} per CPU s')")"
  echo "  statuses: $(/usr/bin/python3 -c 'import collections, csv, sys; print(dict(collections.Counter(r["status"] for r in csv.DictReader(open(sys.argv[1])))))' "$work/results.csv")"
  echo "  work folder: $(files_bytes "$work"), chunks: $(ls "$work/chunks" | wc -l)"
  echo "  archives: $(cat "$work"/chunks/*/runs.tar.xz | wc -c) bytes, $(/usr/bin/python3 -c "print(round($(cat "$work"/chunks/*/runs.tar.xz | wc -c) / $count))") bytes per molecule"
  echo "  geometry cache: $(files_bytes "$XDG_CACHE_HOME/packscan") ($(ls "$XDG_CACHE_HOME/packscan/geometries-2" | grep -c '\.pack$') packs)"
done
read -r wall cpu < <(timed "$screen" report "$tmp/first" -o "$tmp/report.html")
echo "report: $wall s wall, $cpu CPU s, $(wc -c <"$tmp/report.html") bytes"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
