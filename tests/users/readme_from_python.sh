#!/usr/bin/env bash
# Runs the README's "From Python" section as written: its shell lines in a
# copy of the checkout (with HOME and Jupyter's data folder in a scratch
# folder, where they make the virtual environment, install it as a kernel and
# execute the notebook on that kernel), then its Python block with the Python
# they installed. The executed notebook must hold a picture. Nothing comes
# from PYTHONPATH: the module is the one pip installed.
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
export JUPYTER_DATA_DIR=$HOME/.local/share/jupyter PYDEVD_DISABLE_FILE_VALIDATION=1
unset PYTHONPATH JUPYTER_PATH JUPYTER_CONFIG_DIR
section=$(awk '/^## From Python/ {on = 1; next} /^## / {on = 0} on' "$source/README.md")
commands=$(awk '/^```/ {fenced = !fenced; next} !fenced && /^    [^ ]/ {sub(/^    /, ""); print}' <<<"$section")
awk '/^```python/ {on = 1; next} /^```/ {on = 0} on' <<<"$section" >"$work/run/readme.py"
[ -n "$commands" ] && [ -s "$work/run/readme.py" ] || { echo "no commands or no Python block in the section"; exit 1; }
echo "$commands"
(cd "$copy" && bash -euo pipefail -c "$commands")
cd "$work/run"
"$HOME/packscan-env/bin/python3" readme.py
ls naphthalene-run/rb872.dat naphthalene-best.extxyz
# The kernel the notebook ran on is the environment's Python.
grep -q "\"$HOME/packscan-env/bin/python3\"" "$JUPYTER_DATA_DIR/kernels/packscan/kernel.json"
/usr/bin/python3 "$source/tests/users/notebook_images.py" "$HOME/packscan-tour/packscan_tour.ipynb"
