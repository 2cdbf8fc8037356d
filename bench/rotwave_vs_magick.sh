#!/usr/bin/env bash
# warpkit-cli's rotation by 37 degrees, twist and wave against ImageMagick's nearest
# operations (-rotate 37, -swirl 180, -wave 2x12) on one 6000 × 4000 24-bit BMP.
#
#   bench/rotwave_vs_magick.sh [BUILD_DIR] [REPEATS]
#
# BUILD_DIR defaults to build/release, REPEATS to 3. Ours is warpkit-cli's own read-out
# for the command; ImageMagick's is its whole run minus its run of a plain read and write
# of the same file. Runs alternate; every figure is the median, in milliseconds.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
repeats=${2:-3}
cli=$build/bin/warpkit-cli
[ -x "$cli" ] || { echo "no $cli: build warpkit-cli first" >&2; exit 2; }
command -v convert >/dev/null || { echo "ImageMagick's convert is not installed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=$work/in.bmp

# A smooth colour field with noise on it, written as a bottom-up 24-bit BMP.
python3 - "$input" <<'EOF'
import os, struct, sys
w, h = 6000, 4000
row = w * 3
header = struct.pack("<2sIHHI", b"BM", 54 + row * h, 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, row * h, 2835, 2835, 0, 0)
ramp = bytes((x * 255 // w) for x in range(w))
mask = int.from_bytes(b"\x1f" * row, "little")
with open(sys.argv[1], "wb") as f:
    f.write(header + info)
    for y in range(h):
        line = bytearray(row)
        line[0::3] = ramp
        line[1::3] = bytes([y * 255 // h]) * w
        line[2::3] = ramp[::-1]
        noisy = int.from_bytes(line, "little") ^ (int.from_bytes(os.urandom(row), "little") & mask)
        f.write(noisy.to_bytes(row, "little"))
EOF

ms_since() {  # start time in $EPOCHREALTIME form -> elapsed milliseconds
  awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", (b - a) * 1000 }'
}

magick_ms() {  # whole run of convert with the given operation
  local t0=$EPOCHREALTIME
  convert "$input" "$@" "$work/magick.bmp"
  ms_since "$t0"
}

ours_ms() {
  "$cli" --window 696x482 "$input" "$work/ours.bmp" "$1" | awk -v c="$1" '$1 == c && $3 == "ms" { print $2 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-10s %10s %14s %8s\n' command "ours ms" "ImageMagick ms" ours/IM
for pair in "rotate=37|-rotate 37" "twist|-swirl 180" "wave|-wave 2x12"; do
  cmd=${pair%%|*}
  read -r -a op <<<"${pair#*|}"
  ours=() im=() base=()
  for ((r = 0; r < repeats; r++)); do
    ours+=("$(ours_ms "$cmd")")
    base+=("$(magick_ms)")
    im+=("$(magick_ms "${op[@]}")")
  done
  o=$(printf '%s\n' "${ours[@]}" | median)
  b=$(printf '%s\n' "${base[@]}" | median)
  m=$(printf '%s\n' "${im[@]}" | median)
  awk -v c="$cmd" -v o="$o" -v m="$m" -v b="$b" \
    'BEGIN { d = m - b; printf "%-10s %10.1f %14.1f %8.2f\n", c, o, d, (d > 0 ? o / d : 0) }'
done
echo "(ImageMagick: $(convert -version | head -1 | cut -d' ' -f2-3); plain read and write subtracted; $(nproc) cores)"
