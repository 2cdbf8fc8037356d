#!/usr/bin/env bash
# Sets up the machine, builds the suite and starts one program:
#   scripts/run.sh             Warpkit, the transform workbench
#   scripts/run.sh thumbrack   Thumbrack, the thumbnail browser
#   scripts/run.sh nailgrab    Nailgrab, the embedded preview viewer (reads 打开.jpg in the current folder)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
program="${1:-warpkit}"
case "$program" in
  warpkit|thumbrack|nailgrab) ;;
  *) echo "usage: scripts/run.sh [warpkit|thumbrack|nailgrab]" >&2; exit 2 ;;
esac

(cd "$here" && ./scripts/setup.sh && cmake --preset release >/dev/null &&
  cmake --build --preset release --target "$program")
exec "$here/build/release/bin/$program"
