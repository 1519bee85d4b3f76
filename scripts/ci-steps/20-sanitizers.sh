#!/usr/bin/env bash
# Address and undefined-behaviour sanitizers over the whole test suite; the first finding
# stops the run. -O1 keeps every check and the stack traces while the engine's tests run
# several times faster than unoptimised. Built with clang, so that this build is also the
# one where clang compiles the tests (GCC compiles them in the native lane).
set -euo pipefail
scripts/install-deps.sh native clang
source scripts/lib/build.sh
start=$SECONDS
flags="-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --fresh -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 "${zelvatrin_launcher[@]}" "${zelvatrin_unity[@]}" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DZELVATRIN_BENCH=OFF -DZELVATRIN_WARNINGS_AS_ERRORS=ON > /dev/null
cmake --build build-asan -j2
echo "--- build: $((SECONDS - start)) s"
phase=$SECONDS
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j2
echo "--- tests: $((SECONDS - phase)) s"
