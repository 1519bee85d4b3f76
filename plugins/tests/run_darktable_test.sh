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
# A first start with an empty configuration can race Lua's start against the splash screen;
# a darktablerc that is already there avoids the first-start path.
printf '%s\n' 'write_sidecar_files=never' 'ui_last/import_recursive=false' > "$config/darktablerc"

export ZELVATRIN_TEST_DIR=$scratch ZELVATRIN_PROGRAM=$bin/zelvatrin

stop_darktable() {  # darktable may sit out a SIGTERM: it gets ten seconds, then SIGKILL
  local pid
  pid=$(cat "$scratch/darktable.pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 10); do kill -0 "$pid" 2>/dev/null || break; sleep 1; done
  kill -9 "$pid" 2>/dev/null || true
}

# Some starts under Xvfb never get to the --luacmd script; such a start is given up after a
# minute without the script's first line and tried again, at most three times.
for attempt in 1 2 3; do
  rm -f "$scratch/result.txt" "$scratch/darktable.pid"
  # The wrapper records darktable's own pid (xvfb-run's child) before becoming darktable.
  xvfb-run -a sh -c 'echo $$ > "$0/darktable.pid"; exec darktable --library :memory: \
    --configdir "$0/darktable-config" --conf write_sidecar_files=never --disable-opencl -d lua \
    --luacmd "require \"zelvatrin_darktable_test\""' "$scratch" > "$scratch/darktable-$attempt.log" 2>&1 &
  runner=$!
  started=$((SECONDS + 60))
  limit=$((SECONDS + ${ZELVATRIN_DARKTABLE_TIMEOUT:-240}))
  until grep -q '^DONE' "$scratch/result.txt" 2>/dev/null || [ $SECONDS -ge $limit ] ||
        { [ ! -f "$scratch/result.txt" ] && [ $SECONDS -ge $started ]; }; do
    sleep 1
  done
  stop_darktable
  wait "$runner" 2>/dev/null || true
  [ -f "$scratch/result.txt" ] && break
  echo "darktable start $attempt did not reach the test script; its log: $scratch/darktable-$attempt.log"
done

cat "$scratch/result.txt" 2>/dev/null || true
if ! grep -q '^DONE' "$scratch/result.txt" 2>/dev/null; then
  echo "FAIL: no result from darktable within the time limit; its log:"
  tail -20 "$scratch/darktable-$attempt.log"
  exit 1
fi
! grep -q '^FAIL' "$scratch/result.txt"
