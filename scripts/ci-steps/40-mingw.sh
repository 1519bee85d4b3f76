#!/usr/bin/env bash
# Windows lane: cross-build every Windows target with MinGW-w64 (-posix threads, static
# runtime), run the same unit and whole-program tests under Wine, and build the release
# package. Figures (seconds per phase) are printed so the lane's cost stays visible.
set -euo pipefail
root=$PWD
lane_start=$SECONDS
phase_start=$SECONDS
phase() { echo "--- $1: $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

# Debian ships GoogleTest as source only for other targets, so it is built here with the
# same toolchain first, once, and kept beside the build folder.
toolchain="$root/cmake/mingw-w64.cmake"
gtest_install="$root/build-mingw-gtest/install"
if [ ! -f "$gtest_install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B build-mingw-gtest/build -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$gtest_install" \
    -DBUILD_GMOCK=OFF >/dev/null
  cmake --build build-mingw-gtest/build -j2
  cmake --install build-mingw-gtest/build >/dev/null
  phase "GoogleTest for MinGW"
fi

# -O2 as in the native build: at -O3 GCC 12 raises false -Wrestrict alarms inside
# std::string's inlined copies.
cmake -S . -B build-mingw -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGTest_DIR="$gtest_install/lib/cmake/GTest" \
  -DZELVATRIN_BENCH=OFF -DZELVATRIN_FUZZ=OFF
cmake --build build-mingw -j2
phase "cross build"

# The exe must run from a bare folder: only DLLs that every Windows has may be imported.
imports=$(x86_64-w64-mingw32-objdump -p build-mingw/bin/zelvatrin.exe | sed -n 's/.*DLL Name: //p')
echo "zelvatrin.exe imports: $(echo $imports)"
if echo "$imports" | grep -i -E 'libstdc|libgcc|libwinpthread|mingw'; then
  echo "zelvatrin.exe needs MinGW runtime DLLs" >&2
  exit 1
fi

# Wine: its own prefix in the build folder, no display, no debug chatter, no Mono/Gecko
# download offers. The toolchain file passes the same settings to every test it runs.
export WINEPREFIX=$root/build-mingw/wineprefix WINEDEBUG=-all DISPLAY=
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
wine_dir=/usr/lib/wine
"$wine_dir/wineserver" -k 2>/dev/null || true   # a server left by an earlier run here
"$wine_dir/wine64" wineboot -i
"$wine_dir/wineserver" -w
phase "wineboot -i"
# A persistent server keeps Wine's own services up between tests; without it every test
# start pays several seconds to bring them up again. The services are started here, away
# from ctest's pipes: one that inherited a test's output pipe would keep it open, and
# ctest would wait for it until the timeout.
"$wine_dir/wineserver" -p
trap '"$wine_dir/wineserver" -k || true' EXIT
"$wine_dir/wine64" wineboot </dev/null >/dev/null 2>&1

ctest --test-dir build-mingw --output-on-failure -j2
phase "tests under Wine"

scripts/package-windows.sh build-mingw
phase "package"
echo "--- Windows lane total: $((SECONDS - lane_start)) s"
