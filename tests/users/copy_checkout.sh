#!/usr/bin/env bash
# Copies the checkout's files (tracked, and new ones git does not ignore) into
# DEST, as a user's fresh clone would hold them, for a test to run documented
# commands in and then compare.
# usage: copy_checkout.sh SOURCE_DIR DEST
set -euo pipefail
(cd "$1" && git ls-files -z --cached --others --exclude-standard |
  tar --create --null --files-from=- --ignore-failed-read --file=- 2>/dev/null) | tar --extract --directory="$2"
