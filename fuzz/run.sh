#!/usr/bin/env bash
# Runs one fuzz target (clang, libFuzzer, ASan + UBSan) for the given number
# of seconds, one job, building it first in the checked build tree:
# $PACKSCAN_FUZZ_BUILD, default build-fuzz (configured here when it has no
# cache yet; CI's build-checked holds the sanitized tests too).
#
#   bash fuzz/run.sh fuzz_record_format 60
#   bash fuzz/run.sh fuzz_input_phase 1800
#
# The corpus grows in BUILD/corpus/<target>, seeded from fuzz/corpus/<target>;
# a crash, a sanitizer report, a failed check or a hang longer than 10 s
# leaves its input in BUILD/artifacts/<target>/ and makes this script fail.
# Extra arguments go to libFuzzer.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: fuzz/run.sh <fuzz_record_format|fuzz_input_phase|fuzz_result_file|fuzz_trace_bytes> <seconds> [libFuzzer options]}
seconds=${2:?usage: fuzz/run.sh <target> <seconds> [libFuzzer options]}
shift 2
build=${PACKSCAN_FUZZ_BUILD:-build-fuzz}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DPACKSCAN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j2 --target "$target" >/dev/null

corpus=$build/corpus/$target
artifacts=$build/artifacts/$target/
mkdir -p "$corpus" "$artifacts"

# close_fd_mask=2 silences the program's warnings; libFuzzer and the
# sanitizers still report on a duplicate of standard error.
"$build/fuzz/$target" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict=fuzz/packscan.dict -close_fd_mask=2 -print_final_stats=1 \
  -artifact_prefix="$artifacts" "$@" \
  "$corpus" "fuzz/corpus/$target"
