#!/usr/bin/env bash
# The main demo on a fresh Debian machine: installs what the demo needs, builds the demo's
# programs, generates a small synthetic 8-shot pixel-shift burst, merges it with the program
# and the open engine, and leaves out/demo/compare.png: one frame demosaiced (left) next to
# the merge (right).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh demo
# A fresh build folder is configured without the tests and benchmarks, so the demo needs no
# test framework; an existing one keeps its own settings.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DZELVATRIN_TESTS=OFF -DZELVATRIN_BENCH=OFF > /dev/null
fi
cmake --build build -j2 --target zelvatrin PixelShiftCombine prm_bin zelvatrin-burstgen demo_compare

demo=out/demo
rm -rf "$demo"
mkdir -p "$demo"
build/bin/zelvatrin-burstgen --width 1024 --height 768 --shots 8 --out "$demo/burst"
ls "$PWD/$demo"/burst/*.NEF > "$demo/list.txt"

if [ ! -x build/bin/zelvatrin ]; then
  echo "build/bin/zelvatrin was not built; cannot run the merge" >&2
  exit 1
fi
build/bin/zelvatrin -o "$demo/merged.dng" --input-list "$demo/list.txt"

# The full 8-shot merge starts at scene point (3, 1) of the first frame: the second tour
# lies two rows lower and every colour needs one more row and column.
build/bin/demo_compare --frame "$demo/burst/DSC_0001.NEF" --merged "$demo/merged.dng" \
  --out "$demo/compare.png" --origin 3 1
# The merge as a raw developer renders it (LibRaw, camera white balance, sRGB).
dcraw_emu -w -T "$demo/merged.dng" && mv "$demo/merged.dng.tiff" "$demo/rendered.tiff"
echo "Merged: $demo/merged.dng (rendered by LibRaw: $demo/rendered.tiff)"
echo "Open $demo/compare.png to compare a single frame with the merge."
