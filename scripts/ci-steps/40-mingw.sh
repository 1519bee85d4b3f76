#!/usr/bin/env bash
# Windows lane: cross-build every Windows target with MinGW-w64 so the Win32 platform
# layer keeps compiling; tests stay off until they run under Wine.
set -euo pipefail
cmake -S . -B build-mingw -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DZELVATRIN_TESTS=OFF -DZELVATRIN_BENCH=OFF -DZELVATRIN_FUZZ=OFF
cmake --build build-mingw -j2
test -f build-mingw/bin/zelvatrin.exe
