#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs each for a given time, all at once on the cores there are. Fails on any finding
# (crash, sanitizer report, leak, timeout, out-of-memory) and prints, per target, how many
# inputs ran and how many coverage points (libFuzzer's "cov:") were reached.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     default 60 seconds; all targets
#
# Targets: fuzz_bmp fuzz_icon fuzz_metafile fuzz_jpeg fuzz_preview fuzz_strtoint, and
# fuzz_thumbnail (Thumbrack's thumbnail loading over all of the picture readers).
# Environment: FUZZ_BUILD_DIR (default build/fuzz), FUZZ_JOBS (targets at once, default
# nproc), PICTURESUITE_TESTDATA (seed pictures, default ../shared/testdata).
#
# Seeds are the generated files of fuzz_seedgen and the outside test pictures, copied into
# the build folder on each run; what a target learns is kept in fuzz/corpus-TARGET/ (not
# committed). A finding is written to BUILD/findings/TARGET/; replay it with
#   BUILD/bin/TARGET BUILD/findings/TARGET/crash-…
# or, without clang, with the target's replay program of the release or asan build:
#   build/asan/bin/TARGET_replay BUILD/findings/TARGET/crash-…
# Every test run already replays each target once over the generated seeds
# (ctest -R FuzzReplay); this script is for the long runs that find new inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-60}
shift || true
all_targets=(fuzz_bmp fuzz_icon fuzz_metafile fuzz_jpeg fuzz_preview fuzz_strtoint fuzz_thumbnail)
if [ $# -gt 0 ]; then targets=("$@"); else targets=("${all_targets[@]}"); fi
build=${FUZZ_BUILD_DIR:-build/fuzz}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
jobs=${FUZZ_JOBS:-$(nproc)}
testdata=${PICTURESUITE_TESTDATA:-$root/../shared/testdata}

WITH_FUZZ=1 ./scripts/setup.sh
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is missing (Debian packages clang and libclang-rt-14-dev)" >&2
  exit 2
fi

# The suite with PICTURESUITE_FUZZ (the fuzz preset), in the folder asked for.
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz

# Seeds: generated files plus the outside pictures of each kind.
seeds="$build/seeds"
rm -rf "$seeds"
"$build/bin/fuzz_seedgen" "$seeds"
copy_seeds() {  # copy_seeds KIND FILE...
  local kind=$1
  shift
  mkdir -p "$seeds/$kind"
  local f
  for f in "$@"; do [ -f "$f" ] && cp "$f" "$seeds/$kind/"; done
  return 0
}
thumbnail_seeds() {  # thumbnail_seeds KIND-BYTE FILE...: fuzz_thumbnail's first byte picks the kind
  local kind=$1
  shift
  mkdir -p "$seeds/thumbnail"
  local f
  for f in "$@"; do
    [ -f "$f" ] && { printf "\\$(printf %03o "$kind")"; cat "$f"; } >"$seeds/thumbnail/$kind-$(basename "$f")"
  done
  return 0
}
if [ -d "$testdata" ]; then
  copy_seeds bmp "$testdata"/bmpsuite/*/*.bmp "$testdata"/bmpsuite/*.bmp
  copy_seeds icon "$testdata"/ico/*.ico
  copy_seeds metafile "$testdata"/metafile/*
  copy_seeds jpeg "$testdata"/jpeg/*.jpg "$testdata"/nailgrab/*.jpg
  copy_seeds preview "$testdata"/nailgrab/*.jpg "$testdata"/app13-real/*.jpg
  thumbnail_seeds 0 "$testdata"/bmpsuite/g/*.bmp
  thumbnail_seeds 1 "$testdata"/jpeg/*.jpg
  thumbnail_seeds 2 "$testdata"/jpeg/*.jpg
  thumbnail_seeds 3 "$testdata"/ico/*.ico
  thumbnail_seeds 4 "$testdata"/metafile/*.wmf
else
  echo "fuzz.sh: no outside test pictures at $testdata; generated seeds only"
fi

export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

logs="$build/logs"
mkdir -p "$logs"
run_one() {  # run_one TARGET
  local t=$1 kind=${1#fuzz_}
  local corpus="$root/fuzz/corpus-$t" findings="$build/findings/$t"
  local bin="$build/bin/$t"
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings" "$seeds/$kind"
  if [ ! -x "$bin" ]; then
    echo "missing" >"$logs/$t.status"
    return 0
  fi
  local dict=()
  [ -f "$root/fuzz/$kind.dict" ] && dict=(-dict="$root/fuzz/$kind.dict")
  local rc=0
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${dict[@]}" "$corpus" "$seeds/$kind" >"$logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$t.status"
}

for t in "${targets[@]}"; do
  rm -f "$logs/$t.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  echo "fuzzing $t for ${seconds}s"
  run_one "$t" &
done
wait

failed=0
printf '\n%-15s %12s %8s %8s  %s\n' target executions cov ft result
for t in "${targets[@]}"; do
  status=$(cat "$logs/$t.status" 2>/dev/null || echo "?")
  log="$logs/$t.log"
  execs="-" cov="-" ft="-"
  if [ -f "$log" ]; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | grep 'cov:' | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")
  fi
  result=ok
  if [ "$status" = missing ]; then
    result="not built (no such target in fuzz/CMakeLists.txt)"
    failed=1
  elif [ "$status" != 0 ] || [ -n "$(ls -A "$build/findings/$t" 2>/dev/null)" ]; then
    result="FINDING (exit $status): $(ls "$build/findings/$t" 2>/dev/null | tr '\n' ' ')"
    failed=1
  fi
  printf '%-15s %12s %8s %8s  %s\n' "$t" "${execs:--}" "${cov:--}" "${ft:--}" "$result"
done

if [ "$failed" != 0 ]; then
  for t in "${targets[@]}"; do
    status=$(cat "$logs/$t.status" 2>/dev/null || echo "?")
    if [ "$status" != 0 ] && [ "$status" != missing ] && [ -f "$logs/$t.log" ]; then
      echo
      echo "=== $t: end of $logs/$t.log"
      grep -v -E '^#[0-9]+' "$logs/$t.log" | tail -40
    fi
  done
  echo
  echo "fuzz.sh: findings (or missing targets) above; the inputs are in $build/findings/"
  exit 1
fi
echo
echo "fuzz.sh: no findings."
