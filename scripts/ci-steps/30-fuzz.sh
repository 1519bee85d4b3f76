#!/usr/bin/env bash
# libFuzzer with ASan and UBSan over the NEF inspection for about a minute: the
# committed seeds, the shared real frames (when the shared folder lies beside the
# project) and whatever the fuzzer derives from them. Any crash, sanitizer report,
# leak or timeout fails the step; the failing input is kept in build-fuzz/artifacts.
set -euo pipefail
export CC=clang-14 CXX=clang++-14
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELVATRIN_FUZZ=ON -DZELVATRIN_TESTS=OFF -DZELVATRIN_BENCH=OFF
cmake --build build-fuzz -j2 --target nef_inspection_fuzz

# New inputs go to the first folder only, so the committed seeds stay as they are.
work=build-fuzz/corpus/nef
mkdir -p "$work" build-fuzz/artifacts
corpora=(fuzz/corpus/nef)
if [ -d ../shared/real-nef ]; then
  corpora+=(../shared/real-nef)
else
  echo "note: ../shared/real-nef not found; fuzzing from the seeds alone"
fi
build-fuzz/bin/nef_inspection_fuzz -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix=build-fuzz/artifacts/ "$work" "${corpora[@]}"
