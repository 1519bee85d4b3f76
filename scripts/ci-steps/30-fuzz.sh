#!/usr/bin/env bash
# libFuzzer with ASan and UBSan over the parsers of outside files and the open engine's
# whole path, about a minute each, two at a time: the program's NEF inspection, the open
# engine's raw reader and decoder, the DNG metadata clean-up, read-check-decode-merge-write
# on small frames, the commit journal a dead run leaves, the batch plan table and the burst
# generator's PPM scenes. Each starts from its committed seeds, the shared real frames (when
# the shared folder lies beside the project; not for the PPM reader) and whatever the
# fuzzer derives from them. Any crash, sanitizer
# report, leak or timeout fails the step; the failing input is kept in build-fuzz/artifacts.
set -euo pipefail
scripts/install-deps.sh clang
source scripts/lib/build.sh
start=$SECONDS
export CC=clang-14 CXX=clang++-14
cmake -S . -B build-fuzz -G Ninja "${zelvatrin_launcher[@]}" "${zelvatrin_unity[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELVATRIN_FUZZ=ON -DZELVATRIN_TESTS=OFF -DZELVATRIN_BENCH=OFF -DZELVATRIN_WARNINGS_AS_ERRORS=ON
cmake --build build-fuzz -j2 --target nef_inspection_fuzz raw_decoder_fuzz engine_path_fuzz dng_metadata_fuzz \
  commit_journal_fuzz plan_table_fuzz scene_photo_fuzz
echo "--- build: $((SECONDS - start)) s"

real=()
if [ -d ../shared/real-nef ]; then
  real=(../shared/real-nef)
else
  echo "note: ../shared/real-nef not found; fuzzing from the seeds alone"
fi
mkdir -p build-fuzz/artifacts build-fuzz/logs
# fuzz <target>: one target from its seeds, the output kept in build-fuzz/logs.
fuzz() {
  local target=$1 seeds=fuzz/corpus/${1%%_*}
  # The whole engine path starts from the raw reader's frames.
  if [ "$target" = engine_path ]; then seeds=fuzz/corpus/raw; fi
  if [ "$target" = commit_journal ]; then seeds=fuzz/corpus/journal; fi
  local extra=("${real[@]}")
  if [ "$target" = scene_photo ]; then seeds=fuzz/corpus/ppm extra=(); fi
  # New inputs go to the first folder only, so the committed seeds stay as they are.
  local work=build-fuzz/corpus/$target
  mkdir -p "$work"
  build-fuzz/bin/${target}_fuzz -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ "$work" "$seeds" "${extra[@]}" \
    > "build-fuzz/logs/$target.txt" 2>&1
}
# Two targets at a time, one per core; each log is printed when its target ends.
targets=(nef_inspection raw_decoder engine_path dng_metadata commit_journal plan_table scene_photo)
failed=0
for ((i = 0; i < ${#targets[@]}; i += 2)); do
  pair=("${targets[@]:i:2}")
  pids=()
  for target in "${pair[@]}"; do fuzz "$target" & pids+=($!); done
  for j in "${!pair[@]}"; do
    status=0
    wait "${pids[j]}" || status=$?
    echo "--- ${pair[j]}_fuzz (exit $status)"
    tail -n 25 "build-fuzz/logs/${pair[j]}.txt"
    [ "$status" -eq 0 ] || failed=1
  done
done
[ "$failed" -eq 0 ] || { echo "a fuzz target failed; inputs in build-fuzz/artifacts" >&2; exit 1; }
echo "--- fuzz lane total: $((SECONDS - start)) s"
