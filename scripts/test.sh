#!/usr/bin/env bash
# Sets up the machine, builds the suite and runs every test: the optimised build first,
# then the AddressSanitizer + UndefinedBehaviorSanitizer build (skip it with SKIP_ASAN=1).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

# The installed programs in a real X server, on a plain and on a doubled-scale screen
# (skip with SKIP_SMOKE=1).
if [ "${SKIP_SMOKE:-0}" != 1 ]; then
  ./scripts/smoke.sh build/release
  QT_SCALE_FACTOR=2 ./scripts/smoke.sh build/release
fi

if [ "${SKIP_ASAN:-0}" != 1 ]; then
  cmake --preset asan
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
fi
echo "All tests passed."
