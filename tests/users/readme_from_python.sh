#!/usr/bin/env bash
# Runs the README's "From Python" section as written: its shell lines in a
# copy of the checkout (with HOME in a scratch folder, where they make the
# virtual environment), then its Python block with the Python they installed.
#   readme_from_python.sh SOURCE_DIR
set -euo pipefail
source=$1
command -v git >/dev/null && git -C "$source" rev-parse --git-dir >/dev/null 2>&1 ||
  { echo "not a git checkout: the copy of the checkout needs git ls-files"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
copy=$work/checkout
mkdir -p "$copy" "$work/home" "$work/run"
(cd "$source" && git ls-files -co --exclude-standard -z | xargs -0 cp --parents -t "$copy")
export HOME=$work/home
section=$(awk '/^## From Python/ {on = 1; next} /^## / {on = 0} on' "$source/README.md")
commands=$(awk '/^```/ {fenced = !fenced; next} !fenced && /^    [^ ]/ {sub(/^    /, ""); print}' <<<"$section")
awk '/^```python/ {on = 1; next} /^```/ {on = 0} on' <<<"$section" >"$work/run/readme.py"
[ -n "$commands" ] && [ -s "$work/run/readme.py" ] || { echo "no commands or no Python block in the section"; exit 1; }
echo "$commands"
(cd "$copy" && bash -euo pipefail -c "$commands")
cd "$work/run"
"$HOME/packscan-env/bin/python3" readme.py
ls naphthalene-run/rb872.dat naphthalene-best.extxyz
