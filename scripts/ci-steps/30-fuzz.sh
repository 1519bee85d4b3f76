#!/usr/bin/env bash
# libFuzzer with ASan and UBSan over the parsers of outside files and the open engine's
# whole path, about a minute each: the program's NEF inspection, the open engine's raw
# reader and decoder, the DNG metadata clean-up, and read-check-decode-merge-write on
# small frames, the commit journal a dead run leaves, and the burst generator's PPM scenes.
# Each starts from its committed seeds, the shared real frames (when the shared folder
# lies beside the project; not for the PPM reader) and whatever the fuzzer derives. Any
# crash, sanitizer report, leak or timeout fails the step; the failing input is kept in build-fuzz/artifacts.
set -euo pipefail
scripts/install-deps.sh clang
export CC=clang-14 CXX=clang++-14
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELVATRIN_FUZZ=ON -DZELVATRIN_TESTS=OFF -DZELVATRIN_BENCH=OFF -DZELVATRIN_WARNINGS_AS_ERRORS=ON
cmake --build build-fuzz -j2 --target nef_inspection_fuzz raw_decoder_fuzz engine_path_fuzz dng_metadata_fuzz \
  commit_journal_fuzz plan_table_fuzz scene_photo_fuzz

real=()
if [ -d ../shared/real-nef ]; then
  real=(../shared/real-nef)
else
  echo "note: ../shared/real-nef not found; fuzzing from the seeds alone"
fi
mkdir -p build-fuzz/artifacts
for target in nef_inspection raw_decoder engine_path dng_metadata commit_journal plan_table scene_photo; do
  seeds=fuzz/corpus/${target%%_*}
  # The whole engine path starts from the raw reader's frames.
  if [ "$target" = engine_path ]; then seeds=fuzz/corpus/raw; fi
  if [ "$target" = commit_journal ]; then seeds=fuzz/corpus/journal; fi
  extra=("${real[@]}")
  if [ "$target" = scene_photo ]; then seeds=fuzz/corpus/ppm extra=(); fi
  # New inputs go to the first folder only, so the committed seeds stay as they are.
  work=build-fuzz/corpus/$target
  mkdir -p "$work"
  echo "--- ${target}_fuzz"
  build-fuzz/bin/${target}_fuzz -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ "$work" "$seeds" "${extra[@]}"
done
