#!/usr/bin/env bash
# Sets up the machine, checks the formatting, builds the suite and runs every test: the
# optimised build first, then the AddressSanitizer + UndefinedBehaviorSanitizer build (skip
# it with SKIP_ASAN=1).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

# Every C++ file as .clang-format lays it out; the list of those that differ, if any
# (fix them with clang-format-14 -i FILE...).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t sources < <(find platform workbench browser extractor cli_tests bench fuzz -name '*.cpp' -o -name '*.h')
fi
unformatted=()
for f in "${sources[@]}"; do
  clang-format-14 --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted by .clang-format (clang-format-14 -i FILE...):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "Formatting: ${#sources[@]} files as .clang-format lays them out."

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
