#!/usr/bin/env bash
# The merged DNG in the raw developers photographers use (Debian's darktable, RawTherapee,
# LibRaw) and exiftool: 4-, 8- and 16-shot generator bursts merged by the program, each
# DNG rendered headless by darktable-cli, rawtherapee-cli (default profile) and
# dcraw_emu -w; render_check asserts that each rendering opens, that its greys are neutral
# and ordered and that the colour patches keep the truth's hues. exiftool -validate must
# report nothing, raw-identify must see the DNG's own size and no inset, and
# exiftool -b -PreviewImage must give a JPEG with the same chart. The 4-shot burst is a Z 9 one (darktable
# 4.2's camera list stops before the Z 8): its first frame must read as a Nikon raw file in
# exiftool without a warning (Debian's exiftool 12.57 names real Z files NRW as well, from
# the compression of their IFD0 thumbnail) and render in all three developers like a camera
# file, with neutral ordered greys and the truth's hues (LibRaw 0.20 and RawTherapee 5.9
# have no Z 9 colour data, so their colours are paler than the truth).
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh developers

source scripts/lib/build.sh
buildNative zelvatrin zelvatrin-burstgen PixelShiftCombine prm_bin render_check

work=out/raw-developers
rm -rf "$work"
mkdir -p "$work"
dtconf="$PWD/$work/darktable-config"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for shots in 4 8 16; do
  dir="$work/shots$shots"
  mkdir -p "$dir"
  model="NIKON Z 8"
  [ "$shots" -eq 4 ] && model="NIKON Z 9"
  "$zelvatrin_native"/bin/zelvatrin-burstgen --width 640 --height 480 --shots "$shots" --model "$model" \
    --out "$dir/burst" > /dev/null
  ls "$PWD/$dir"/burst/*.NEF > "$dir/list.txt"
  dng="$dir/merged.dng"
  "$zelvatrin_native"/bin/zelvatrin -q -o "$dng" --input-list "$dir/list.txt"
  truth="$dir/burst/DSC_truth.ppm"
  [ "$shots" -ge 16 ] && truth="$dir/burst/DSC_truth_2x.ppm"

  echo "--- $shots shots: $(exiftool -s3 -SubIFD:ImageWidth -SubIFD:ImageHeight "$dng" | head -2 | tr '\n' ' ')"
  validate=$(exiftool -validate -warning -error -a "$dng")
  echo "$validate"
  echo "$validate" | grep -q "Validate *: OK" || fail "exiftool -validate on $shots shots"
  exiftool -b -PreviewImage "$dng" > "$dir/preview.jpg"
  [ "$(head -c 2 "$dir/preview.jpg" | od -An -tx1 | tr -d ' ')" = "ffd8" ] ||
    fail "exiftool -b -PreviewImage gave no JPEG ($shots shots)"
  djpeg -pnm -outfile "$dir/preview.ppm" "$dir/preview.jpg" || fail "djpeg cannot decode the preview"
  identify=$(raw-identify -v "$dng")
  size=$(exiftool -s3 -SubIFD:ImageWidth "$dng" | head -1)x$(exiftool -s3 -SubIFD:ImageHeight "$dng" | head -1)
  echo "$identify" | grep -i "size\|inset\|crop" || true
  echo "$identify" | grep -qi "inset" && fail "raw-identify reports an inset ($shots shots)"
  echo "$identify" | grep -q "Full size: *${size/x/ x }" || fail "raw-identify does not see $size ($shots shots)"

  # darktable: its own config folder and an in-memory library; no scene-referred defaults.
  darktable-cli "$dng" "$dir/darktable.ppm" --core --configdir "$dtconf" --library :memory: \
    --disable-opencl --conf plugins/darkroom/workflow=none > "$dir/darktable.log" 2>&1 ||
    fail "darktable-cli could not render $shots shots ($(tail -1 "$dir/darktable.log"))"
  rawtherapee-cli -Y -d -t -b16 -o "$dir/rawtherapee.tif" -c "$dng" > "$dir/rawtherapee.log" 2>&1 ||
    fail "rawtherapee-cli could not render $shots shots"
  # dcraw_emu exits 0 even when it cannot open a file: the image it writes is the proof.
  dcraw_emu -w "$dng" > "$dir/libraw.log" 2>&1 || true
  mv -f "$dng.ppm" "$dir/libraw.ppm" 2>/dev/null || fail "dcraw_emu -w wrote nothing for $shots shots"

  for developer in preview.ppm darktable.ppm rawtherapee.tif libraw.ppm; do
    [ -s "$dir/$developer" ] || continue
    "$zelvatrin_native"/bin/render_check --truth "$truth" --dng "$dng" --image "$dir/$developer" ||
      fail "$developer of $shots shots"
  done
done

# The generator's frames, as camera files.
dir="$work/shots4"
frame="$dir/burst/DSC_0001.NEF"
case "$(exiftool -s3 -FileType "$frame")" in NEF | NRW) ;; *) fail "exiftool does not take the frame for a Nikon raw file" ;; esac
[ -z "$(exiftool -s3 -Warning "$frame")" ] || fail "exiftool warns about the frame: $(exiftool -s3 -Warning "$frame")"
darktable-cli "$frame" "$dir/frame-darktable.ppm" --core --configdir "$dtconf" --library :memory: \
  --disable-opencl --conf plugins/darkroom/workflow=none > "$dir/frame-darktable.log" 2>&1 ||
  fail "darktable-cli could not render a frame"
rawtherapee-cli -Y -d -t -b16 -o "$dir/frame-rawtherapee.tif" -c "$frame" > /dev/null 2>&1 ||
  fail "rawtherapee-cli could not render a frame"
dcraw_emu -w "$frame" > /dev/null 2>&1 || true
mv -f "$frame.ppm" "$dir/frame-libraw.ppm" 2>/dev/null || fail "dcraw_emu -w wrote nothing for a frame"
for developer in frame-darktable.ppm frame-rawtherapee.tif frame-libraw.ppm; do
  [ -s "$dir/$developer" ] || continue
  "$zelvatrin_native"/bin/render_check --truth "$dir/burst/DSC_truth.ppm" --dng "$dir/merged.dng" \
    --image "$dir/$developer" --delta-e 60 || fail "$developer"
done

echo "raw developer lane: $((SECONDS - start)) s, $failures failure(s)"
[ "$failures" -eq 0 ]
