#!/usr/bin/env bash
# Runs the local screening commands of the README and docs/screening.md as
# written (the blocks tagged screen-local and screen-snakemake), each file's
# in turn, in a copy of the checkout's files with a HOME of its own, Python
# writing its compiled scripts, and the build tree's packscan-screen on the
# PATH as an activated environment puts the installed one. Each must leave a
# results.csv with a row per molecule of the sample list in a work folder
# under HOME, the geometry cache under HOME, and nothing in the checkout. The
# Slurm blocks run in tests/slurm/screen-on-slurm.sh.
# usage: docs-commands.sh BUILD_DIR SOURCE_DIR     (status 77: skipped)
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
for tool in git snakemake; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed (bash .ci/setup installs it)"; exit 77; }
done
/usr/bin/python3 -c 'import rdkit' 2>/dev/null || { echo "skipped: no RDKit (bash .ci/setup installs it)"; exit 77; }

tmp=$(mktemp -d /tmp/packscan-docs-XXXXXX)
trap 'rm -rf "$tmp"' EXIT
checkout=$tmp/checkout
mkdir "$checkout" "$tmp/home"
bash "$src/tests/users/copy_checkout.sh" "$src" "$checkout"
find "$checkout" | sort >"$tmp/before"
molecules=$(grep -cv '^#' "$src/bench/screening/sample.smi")

fail() { echo "docs-commands: $*" >&2; exit 1; }
for file in README.md docs/screening.md; do
  for tag in screen-local screen-snakemake; do
    commands=$(/usr/bin/python3 "$src/tests/screen/docs_blocks.py" "$tag" "$checkout/$file") || fail "$file has no $tag block"
    home=$tmp/home/$(basename "$file" .md)-$tag
    mkdir "$home"
    echo "== $file, $tag:"
    echo "$commands"
    # As a user runs them: Python free to write compiled scripts, and the
    # geometry cache the default one under this HOME.
    (cd "$checkout" && env -u PYTHONDONTWRITEBYTECODE -u PYTHONPYCACHEPREFIX -u XDG_CACHE_HOME HOME="$home" \
      PATH="$build:$PATH" bash -euo pipefail -c "$commands") >"$tmp/log" 2>&1 ||
      { cat "$tmp/log"; fail "the $tag commands of $file failed"; }
    results=$(find "$home" -name results.csv -not -path "*/chunks/*")
    [ "$(echo "$results" | wc -l)" = 1 ] && [ -n "$results" ] || fail "$file, $tag: not one results.csv under HOME: $results"
    rows=$(/usr/bin/python3 -c 'import csv, sys; print(sum(1 for _ in csv.DictReader(open(sys.argv[1]))))' "$results")
    [ "$rows" = "$molecules" ] || fail "$file, $tag: $rows rows for $molecules molecules"
    [ -n "$(find "$home/.cache/packscan" -name '*.json' -path '*geometries*' 2>/dev/null)" ] ||
      fail "$file, $tag: no geometry cache under HOME"
  done
done
find "$checkout" | sort >"$tmp/after"
diff "$tmp/before" "$tmp/after" >&2 || fail "the commands left the files above in the checkout"
echo "docs-commands: the README's and docs/screening.md's local screening commands run as written"
