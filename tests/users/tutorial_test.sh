#!/usr/bin/env bash
# The README's walk-through "Your own molecule", command for command: a listing
# from an XYZ file, a packscan run, a plot; then the failures it shows; then
# the same commands as the README writes them, which leave nothing in the checkout.
# usage: tutorial_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
src="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "tutorial: $*" >&2; exit 1; }
cd "$work"
cp "$src/examples/tutorial/acetamide.xyz" .

mkdir run
"$build/packscan-listing" acetamide.xyz -o run/atp.dat 2> listing.err
summary="packscan-listing: acetamide.xyz: 9 atoms (C2H5NO), net charge 0.00000 e, 0.42 angstrom RMS from the best plane,\
 van der Waals parameters for every element"
[ "$(cat listing.err)" = "$summary" ] || fail "packscan-listing printed: $(cat listing.err)"
grep -q '^      UNIT p  ' run/atp.dat || fail "no unit record in the listing"

cd run
"$build/packscan" 2> run.err || fail "packscan ended with status $?: $(cat run.err)"
[ -s run.err ] && fail "packscan printed: $(cat run.err)"
for name in rb872.dat coord{1..12}.xyz result.json; do [ -s "$name" ] || fail "$name is missing or empty"; done
[ "$(head -1 coord2.xyz)" = "  27" ] || fail "coord2.xyz does not count 3 x 9 atoms"

"$build/packscan-plot" scan rb872.dat -o scan.png --trace --title acetamide
[ "$(head -c 8 scan.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "scan.png is not a PNG"
"$build/packscan-packing" . -o best.xyz || fail "packscan-packing ended with status $?"
[ "$(head -1 best.xyz)" = "27" ] || fail "best.xyz does not hold 3 x 9 atoms"
"$build/packscan-plot" packing best.xyz -o packing.png --title acetamide
[ "$(head -c 8 packing.png | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "packing.png is not a PNG"

# The failures that the README shows, with their statuses and messages.
cd "$work"
printf '2\nshort\nO 0 0 0\n' > short.xyz
status=0
"$build/packscan-listing" short.xyz -o never.dat 2> short.err || status=$?
[ "$status" = 2 ] || fail "a short XYZ file gave status $status"
grep -qx 'packscan-listing: short.xyz:3: the file ends after 1 of 2 atoms' short.err || fail "$(cat short.err)"
[ -e never.dat ] && fail "a failed build left a listing behind"

mkdir empty
status=0
(cd empty && "$build/packscan" 2> ../empty.err) || status=$?
[ "$status" = 2 ] || fail "a folder without atp.dat gave status $status"
grep -q '^packscan: atp.dat: cannot open: No such file or directory' empty.err || fail "$(cat empty.err)"
[ -z "$(ls -A empty)" ] || fail "a run without atp.dat created files: $(ls -A empty)"

# An empty listing still ends the run before the scan, with a report begun.
: > empty/atp.dat
status=0
(cd empty && "$build/packscan" 2> ../empty.err) || status=$?
[ "$status" = 2 ] || fail "an empty atp.dat gave status $status"

status=0
"$build/packscan-plot" scan empty/rb872.dat -o never.png 2> plot.err || status=$?
[ "$status" = 2 ] || fail "plotting an unfinished report gave status $status"
# The run's result.json holds its failure, and the plot says which.
grep -q '^packscan-plot scan: empty: the run did not finish (exit status 2): atp.dat:1: end of file while reading the cell line$' \
  plot.err || fail "$(cat plot.err)"
# A report without its result (made elsewhere, or by a packscan before
# result.json) is not read back: the message names the run that gives both.
mkdir elsewhere && cp empty/rb872.dat elsewhere/
status=0
"$build/packscan-plot" scan elsewhere/rb872.dat -o never.png 2> plot.err || status=$?
[ "$status" = 2 ] || fail "plotting a report without its result gave status $status"
grep -q '^packscan-plot scan: elsewhere.*run packscan' plot.err || fail "$(cat plot.err)"

# The walk-through's commands as the README writes them, run from a copy of
# the checkout with a HOME of their own and Python free to write its compiled
# scripts: they leave their files under HOME and nothing in the checkout.
checkout="$work/checkout"
mkdir "$checkout" "$work/home"
bash "$src/tests/users/copy_checkout.sh" "$src" "$checkout"
mkdir -p "$checkout/build"
for program in packscan packscan-listing packscan-packing packscan-summary packscan-plot; do
  ln -s "$build/$program" "$checkout/build/$program"
done
find "$checkout" | sort > "$work/before"
commands=$(sed -n '/^## Your own molecule/,/^## /p' "$src/README.md" |
  sed -n 's/^       \(obabel \|top=\|mkdir \|build\/\|cd "\|"\$top\/\)/\1/p')
[ "$(echo "$commands" | wc -l)" -ge 7 ] || fail "the README's walk-through has too few commands: $commands"
(cd "$checkout" && env -u PYTHONDONTWRITEBYTECODE -u PYTHONPYCACHEPREFIX HOME="$work/home" \
  bash -euo pipefail -c "$commands") > "$work/readme.log" 2>&1 || { cat "$work/readme.log"; fail "the README's commands failed"; }
for name in acetamide.mol2 packscan-runs/acetamide/rb872.dat packscan-runs/acetamide/result.json \
            packscan-runs/acetamide/scan.png packscan-runs/acetamide/best.xyz packscan-runs/acetamide/packing.png; do
  [ -s "$work/home/$name" ] || fail "the README's commands left no $name under HOME"
done
find "$checkout" | sort > "$work/after"
diff "$work/before" "$work/after" >&2 || fail "the README's walk-through left the files above in the checkout"
echo "tutorial: every step worked"
