#!/usr/bin/env bash
# The darktable plug-in inside the real darktable, under Xvfb, with a throw-away config
# folder and an in-memory library: installs it the user's way (install-darktable-plugin.sh
# into that folder, loaded through luarc), prepares burst folders and lets
# darktable_test.lua drive it. darktable does not end from Lua, so this waits for the
# script's result file and then ends darktable by its process id, with a time limit.
#   plugins/tests/run_darktable_test.sh <build/bin> <scratch folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(cd "$1" && pwd)
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)

burst() {  # burst <folder> <shots> <width> <height> [more burstgen options]
  local folder=$1 shots=$2 width=$3 height=$4
  shift 4
  "$bin/zelvatrin-burstgen" --shots "$shots" --width "$width" --height "$height" --out "$folder" "$@" > /dev/null
  rm -f "$folder"/*.ppm
}
burst "$scratch/complete 'q' \"dq\" 像素位移" 8 320 240
burst "$scratch/incomplete" 8 320 240
rm -f "$scratch"/incomplete/DSC_000[4678].NEF   # shot 4 missing
burst "$scratch/cancel" 16 1600 1200
burst "$scratch/roll" 4 320 240 --burst-number 1
burst "$scratch/roll" 4 320 240 --burst-number 2 --first-number 5

config=$scratch/darktable-config
"$here/../../scripts/install-darktable-plugin.sh" "$config" > /dev/null
cp "$here/darktable_test.lua" "$config/lua/zelvatrin_darktable_test.lua"

export ZELVATRIN_TEST_DIR=$scratch ZELVATRIN_PROGRAM=$bin/zelvatrin
# The wrapper records darktable's own pid (xvfb-run's child) before becoming darktable.
xvfb-run -a sh -c 'echo $$ > "$0/darktable.pid"; exec darktable --library :memory: \
  --configdir "$0/darktable-config" --conf write_sidecar_files=never --disable-opencl \
  --luacmd "require \"zelvatrin_darktable_test\""' "$scratch" > "$scratch/darktable.log" 2>&1 &
runner=$!

limit=$((SECONDS + ${ZELVATRIN_DARKTABLE_TIMEOUT:-240}))
until grep -q '^DONE' "$scratch/result.txt" 2>/dev/null || [ $SECONDS -ge $limit ]; do sleep 1; done
# darktable may sit out a SIGTERM: it gets ten seconds, then SIGKILL.
if [ -f "$scratch/darktable.pid" ]; then
  pid=$(cat "$scratch/darktable.pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 10); do kill -0 "$pid" 2>/dev/null || break; sleep 1; done
  kill -9 "$pid" 2>/dev/null || true
fi
wait "$runner" 2>/dev/null || true

cat "$scratch/result.txt" 2>/dev/null || true
if ! grep -q '^DONE' "$scratch/result.txt" 2>/dev/null; then
  echo "FAIL: no result from darktable within the time limit; its log:"
  tail -20 "$scratch/darktable.log"
  exit 1
fi
! grep -q '^FAIL' "$scratch/result.txt"
