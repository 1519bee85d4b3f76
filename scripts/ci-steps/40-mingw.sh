#!/usr/bin/env bash
# Windows lane: cross-build every Windows target with MinGW-w64 (-posix threads, static
# runtime), run the same unit and whole-program tests under Wine, build the release
# package and check that it runs from a bare folder. Seconds per phase are printed so the
# lane's cost stays visible.
set -euo pipefail
scripts/install-deps.sh windows
source scripts/lib/build.sh
root=$PWD
lane_start=$SECONDS
phase_start=$SECONDS
phase() { echo "--- $1: $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

# Wine first, as the build already runs a Windows tool (prm_compiler) through it: its own
# prefix in the build folder, no display, no debug chatter, no Mono/Gecko download offers.
# The toolchain file hands the same settings to every command it runs through Wine.
export WINEPREFIX=$root/build-mingw/wineprefix WINEDEBUG=-all DISPLAY=
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
mkdir -p build-mingw
"$wineserver" -k 2>/dev/null || true   # a server left by an earlier run here
"$wine" wineboot -i
"$wineserver" -w
phase "wineboot -i"
# A persistent server keeps Wine's own services up between tests; without it every test
# start pays several seconds to bring them up again. The services are started here, away
# from ctest's pipes: one that inherited a test's output pipe would keep it open, and
# ctest would wait for it until the timeout.
"$wineserver" -p
trap '"$wineserver" -k || true' EXIT
"$wine" wineboot </dev/null >/dev/null 2>&1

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

cmake -S . -B build-mingw -G Ninja -DCMAKE_BUILD_TYPE=Release "${zelvatrin_launcher[@]}" "${zelvatrin_unity[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DGTest_DIR="$gtest_install/lib/cmake/GTest" \
  -DZELVATRIN_BENCH=OFF -DZELVATRIN_FUZZ=OFF -DZELVATRIN_WARNINGS_AS_ERRORS=ON
cmake --build build-mingw -j2
# The stand-in for a Microsoft-built engine must be there, or its tests would only skip.
[ -f build-mingw/fake_engine_microsoft_abi/PixelShiftCombine.dll ] ||
  { echo "the clang-cl stand-in engine was not built (clang-tools-14, lld-14, llvm-14?)" >&2; exit 1; }
phase "cross build"

ctest --test-dir build-mingw --output-on-failure -j2
phase "tests under Wine"

# The package refuses an engine built against Microsoft's debug runtime (another string
# layout and heap): one such DLL, made with the clang-cl tools, must stop it.
debug_build=build-mingw/debug-runtime-check
llvm=/usr/lib/llvm-14/bin
rm -rf "$debug_build"
mkdir -p "$debug_build/bin"
printf 'LIBRARY ucrtbased.dll\nEXPORTS\n_CrtDbgReport\n' > "$debug_build/ucrtbased.def"
printf '%s\n' 'extern "C" __declspec(dllimport) int _CrtDbgReport();' \
  'extern "C" __declspec(dllexport) int PixelShiftCombine() { return _CrtDbgReport(); }' \
  > "$debug_build/engine.cpp"
clang-cl-14 /nologo /c /Zl /GS- /Fo"$debug_build/engine.obj" -- "$debug_build/engine.cpp"
"$llvm/llvm-dlltool" -m i386:x86-64 -d "$debug_build/ucrtbased.def" -l "$debug_build/ucrtbased.lib"
"$llvm/lld-link" /nologo /dll /noentry /nodefaultlib /machine:x64 \
  /out:"$debug_build/bin/PixelShiftCombine.dll" "$debug_build/engine.obj" "$debug_build/ucrtbased.lib"
cp build-mingw/bin/zelvatrin.exe "$debug_build/bin/"
if scripts/package-windows.sh "$debug_build" 2> "$debug_build/refusal.txt"; then
  echo "the package took an engine that imports ucrtbased.dll" >&2
  exit 1
fi
grep -q "PixelShiftCombine.dll is a debug build" "$debug_build/refusal.txt"

# The package checks its own imports (system DLLs only); then it must pass the self-check
# unpacked into a folder of its own, far from the build tree.
scripts/package-windows.sh build-mingw
check_dir=build-mingw/package-check
rm -rf "$check_dir"
mkdir -p "$check_dir"
unzip -q out/zelvatrin-windows-x64.zip -d "$check_dir"
"$wine" "$check_dir/zelvatrin-windows-x64/zelvatrin.exe" --check
# The copy inside the Lightroom plug-in is the one Lightroom runs.
"$wine" "$check_dir/zelvatrin-windows-x64/zelvatrin.lrplugin/zelvatrin.exe" --check
# Lightroom's command line (built by the plug-in's core under lua5.1) in Wine's cmd.exe.
plugins/tests/lightroom_wine_test.sh "$check_dir/zelvatrin-windows-x64/zelvatrin.lrplugin" \
  build-mingw/bin/zelvatrin-burstgen.exe build-mingw/lightroom-check
phase "package"

# The shipped exe itself with a Microsoft-built engine (the clang-cl stand-in) and with the
# shipped open engine: the whole-program tests again, pointed at the unpacked package.
ZELVATRIN_PROGRAM=$("$wine" winepath -w "$check_dir/zelvatrin-windows-x64/zelvatrin.exe" 2>/dev/null)
export ZELVATRIN_PROGRAM
ctest --test-dir build-mingw --output-on-failure -j2 -R 'MicrosoftEngineProgram|OpenEngineProgram'
unset ZELVATRIN_PROGRAM
phase "packaged exe under Wine"
echo "--- Windows lane total: $((SECONDS - lane_start)) s"
