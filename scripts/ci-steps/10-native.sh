#!/usr/bin/env bash
# Native build (GCC RelWithDebInfo, with the benchmarks) and the whole test suite.
set -euo pipefail
scripts/install-deps.sh native
source scripts/lib/build.sh
start=$SECONDS
buildNative
echo "--- build: $((SECONDS - start)) s"
phase=$SECONDS
ctest --test-dir "$zelvatrin_native" --output-on-failure --no-tests=error -j2
echo "--- tests: $((SECONDS - phase)) s"
