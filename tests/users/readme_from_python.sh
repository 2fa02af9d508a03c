#!/usr/bin/env bash
# Runs the README's "From Python" section as written: its shell lines in a
# copy of the checkout (with HOME and Jupyter's data folder in a scratch
# folder, where they make the virtual environment, install it as a kernel and
# execute the notebook on that kernel), then its Python block with the Python
# they installed. The executed notebook must hold a picture. Then the
# README's local screen (the block tagged screen-local) with the environment
# activated: its commands run the environment's own packscan-screen. Nothing
# comes from PYTHONPATH: the module is the one pip installed, and pip leaves
# nothing in the checkout that git would list as untracked.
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
git -C "$copy" init -q && git -C "$copy" add -A
export HOME=$work/home
export JUPYTER_DATA_DIR=$HOME/.local/share/jupyter PYDEVD_DISABLE_FILE_VALIDATION=1
unset PYTHONPATH JUPYTER_PATH JUPYTER_CONFIG_DIR
section=$(awk '/^## From Python/ {on = 1; next} /^## / {on = 0} on' "$source/README.md")
commands=$(awk '/^```/ {fenced = !fenced; next} !fenced && /^    [^ ]/ {sub(/^    /, ""); print}' <<<"$section")
awk '/^```python/ {on = 1; next} /^```/ {on = 0} on' <<<"$section" >"$work/run/readme.py"
[ -n "$commands" ] && [ -s "$work/run/readme.py" ] || { echo "no commands or no Python block in the section"; exit 1; }
echo "$commands"
(cd "$copy" && bash -euo pipefail -c "$commands")
left=$(git -C "$copy" status --porcelain --untracked-files=all | grep "^??" || true)
[ -z "$left" ] || { echo "pip install left files in the checkout that git does not ignore: $left"; exit 1; }
cd "$work/run"
"$HOME/packscan-env/bin/python3" readme.py
ls naphthalene-run/rb872.dat naphthalene-best.extxyz
# The kernel the notebook ran on is the environment's Python.
grep -q "\"$HOME/packscan-env/bin/python3\"" "$JUPYTER_DATA_DIR/kernels/packscan/kernel.json"
/usr/bin/python3 "$source/tests/users/notebook_images.py" "$HOME/packscan-tour/packscan_tour.ipynb"

# The README's local screen, with the environment activated as the README says.
screen=$(/usr/bin/python3 "$source/tests/screen/docs_blocks.py" screen-local "$source/README.md")
(cd "$copy" && . "$HOME/packscan-env/bin/activate" &&
  [ "$(command -v packscan-screen)" = "$HOME/packscan-env/bin/packscan-screen" ] &&
  bash -euo pipefail -c "$screen") >"$work/screen.log" 2>&1 || { cat "$work/screen.log"; echo "the README's screen failed"; exit 1; }
for made in results.csv report.html; do
  [ -s "$(find "$HOME" -maxdepth 2 -name "$made" -path '*packscan-screen.*' | head -n 1)" ] ||
    { cat "$work/screen.log"; echo "the README's screen left no $made"; exit 1; }
done
left=$(git -C "$copy" status --porcelain --untracked-files=all | grep "^??" || true)
[ -z "$left" ] || { echo "the screen left files in the checkout: $left"; exit 1; }
