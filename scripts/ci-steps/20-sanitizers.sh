#!/usr/bin/env bash
# Address and undefined-behaviour sanitizers over the whole test suite; the first finding
# stops the run. -O1 keeps every check and the stack traces while the engine's tests run
# several times faster than unoptimised. Built with GCC: under clang 14 the leak checker's
# own tracer sometimes crashed at the exit of a test that had passed.
set -euo pipefail
scripts/install-deps.sh native
source scripts/lib/build.sh
start=$SECONDS
flags="-O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --fresh -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ "${zelvatrin_launcher[@]}" "${zelvatrin_unity[@]}" \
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
