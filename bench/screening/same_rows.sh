#!/usr/bin/env bash
# Whether the screen gives the rows it gave at an earlier commit: each list is
# screened by this checkout's packscan-screen and by that commit's, and the
# chunks' results.csv and the collected table compared byte for byte; where
# they differ, the rows and columns that do.
#   bench/screening/same_rows.sh BUILD_DIR COMMIT [MOLECULES.smi ...] [-- RUN-CHUNK OPTIONS]
# This checkout's screen is BUILD_DIR/packscan-screen. The commit's is its
# package python/packscan (the screen's modules since the screen became
# packscan.screen) run with BUILD_DIR's native part, or, for a commit from
# before, its tools/screen/packscan-screen with BUILD_DIR's programs; either
# way its Python is unpacked into a temporary folder outside the checkout.
# Lists default to sample.smi and druglike.smi; options after -- go to both
# run-chunk (both must know them). Status 1 when some list differs. Each
# screen builds every geometry (a new cache each).
set -euo pipefail
build=$(cd "$1" && pwd)
commit=$2
shift 2
src=$(cd "$(dirname "$0")/../.." && pwd)
lists=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do lists+=("$1"); shift; done
[ $# -gt 0 ] && shift
[ ${#lists[@]} -gt 0 ] || lists=("$src/bench/screening/sample.smi" "$src/bench/screening/druglike.smi")
tmp=$(mktemp -d /tmp/packscan-same-rows-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/then"
export PACKSCAN_BIN=$build
if git -C "$src" cat-file -e "$commit:python/packscan/screen/cli.py" 2>/dev/null; then
  git -C "$src" archive "$commit" python/packscan | tar -x -C "$tmp/then"
  cp "$build"/python/packscan/_packscan*.so "$tmp/then/python/packscan/"
  printf '#!/bin/sh\nPYTHONPATH=%s exec /usr/bin/python3 -m packscan.screen "$@"\n' "$tmp/then/python" >"$tmp/then/screen"
else
  git -C "$src" archive "$commit" tools | tar -x -C "$tmp/then"
  printf '#!/bin/sh\nexec %s "$@"\n' "$tmp/then/tools/screen/packscan-screen" >"$tmp/then/screen"
fi
chmod +x "$tmp/then/screen"
differ=0
compare() {  # name, then-table, now-table
  if cmp -s "$2" "$3"; then
    echo "$1: the same bytes ($(($(wc -l <"$3") - 1)) rows)"
    return
  fi
  differ=1
  /usr/bin/python3 - "$@" <<'PY'
import csv, sys
name, then, now = sys.argv[1:]
a, b = list(csv.reader(open(then, newline=""))), list(csv.reader(open(now, newline="")))
if a[0] != b[0]:
    print(f"{name}: other columns: {sorted(set(a[0]) ^ set(b[0]))}")
rows = [(x, y) for x, y in zip(a[1:], b[1:]) if x != y]
print(f"{name}: {len(rows)} of {len(a) - 1} rows differ")
for x, y in rows:
    columns = [a[0][k] for k in range(min(len(x), len(y))) if x[k] != y[k]]
    status = f"{x[1]} -> {y[1]}" if x[1] != y[1] else x[1]
    print(f"  {x[0]}: {status}; {', '.join(columns[:6])}{', ...' if len(columns) > 6 else ''}")
PY
}
for list in "${lists[@]}"; do
  name=$(basename "$list" .smi)
  for side in then now; do
    screen=$([ "$side" = then ] && echo "$tmp/then/screen" || echo "$build/packscan-screen")
    XDG_CACHE_HOME=$tmp/cache-$side-$name "$screen" split "$list" --chunk 1000000 -o "$tmp/$side-$name" >/dev/null
    XDG_CACHE_HOME=$tmp/cache-$side-$name "$screen" run-chunk "$tmp/$side-$name/chunks/0" -j 2 "$@" >/dev/null 2>&1
    "$screen" collect "$tmp/$side-$name" -o "$tmp/$side-$name/results.csv" >/dev/null
  done
  compare "$name (chunk)" "$tmp/then-$name/chunks/0/results.csv" "$tmp/now-$name/chunks/0/results.csv"
  compare "$name (collected)" "$tmp/then-$name/results.csv" "$tmp/now-$name/results.csv"
done
exit "$differ"
