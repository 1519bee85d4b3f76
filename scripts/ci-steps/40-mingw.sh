#!/usr/bin/env bash
# Windows lane: cross-build zelvatrin.exe and every test binary with MinGW-w64, so the
# Win32 platform layer and the tests keep compiling for Windows. Debian ships GoogleTest
# as source only for other targets, so it is built here with the same toolchain first.
set -euo pipefail
toolchain="$PWD/cmake/mingw-w64.cmake"
gtest_install="$PWD/build-mingw-gtest/install"

if [ ! -f "$gtest_install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B build-mingw-gtest/build -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$gtest_install"
  cmake --build build-mingw-gtest/build -j2
  cmake --install build-mingw-gtest/build
fi

# -O2 as in the native build: at -O3 GCC 12 raises false -Wrestrict alarms inside
# std::string's inlined copies.
cmake -S . -B build-mingw -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGTest_DIR="$gtest_install/lib/cmake/GTest" \
  -DZELVATRIN_BENCH=OFF -DZELVATRIN_FUZZ=OFF
cmake --build build-mingw -j2
test -f build-mingw/bin/zelvatrin.exe
