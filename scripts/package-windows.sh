#!/usr/bin/env bash
# Builds the Windows release package out/zelvatrin-windows-x64.zip: zelvatrin.exe, its
# companion zelvatrin-bursts.exe, the merge engine PixelShiftCombine.dll with its prm.bin
# when the build has them, a readme, and the Lightroom Classic plug-in zelvatrin.lrplugin
# carrying its own copy of the program, engine and prm.bin.
#   scripts/package-windows.sh              fresh release cross build in build-mingw-release
#   scripts/package-windows.sh <build-dir>  package an existing MinGW build (as CI does)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-mingw-release}
if [ $# -eq 0 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
    -DZELVATRIN_TESTS=OFF -DZELVATRIN_BENCH=OFF -DZELVATRIN_FUZZ=OFF
  cmake --build "$build" -j2
fi
bin=$build/bin
[ -f "$bin/zelvatrin.exe" ] || { echo "no $bin/zelvatrin.exe" >&2; exit 1; }

name=zelvatrin-windows-x64
stage=out/$name
rm -rf "$stage" "out/$name.zip"
mkdir -p "$stage"
files=(zelvatrin.exe)
for optional in zelvatrin-bursts.exe PixelShiftCombine.dll prm.bin; do
  if [ -f "$bin/$optional" ]; then
    files+=("$optional")
  else
    echo "note: $optional is not in $bin; the package leaves it out" >&2
  fi
done
for f in "${files[@]}"; do cp "$bin/$f" "$stage/"; done
# The readme travels with Windows line ends so Notepad shows it whole on any version.
sed 's/$/\r/' packaging/windows/README.txt > "$stage/README.txt"

# Whatever we ship must run from a bare folder: system DLLs only, no MinGW runtime.
for f in "$stage"/*.exe "$stage"/*.dll; do
  [ -f "$f" ] || continue
  x86_64-w64-mingw32-strip --strip-unneeded "$f"
  if x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/.*DLL Name: //p' |
     grep -i -E 'libstdc|libgcc|libwinpthread|mingw'; then
    echo "${f##*/} needs MinGW runtime DLLs" >&2
    exit 1
  fi
  # A debug build of Microsoft's runtime has another std::string and heap: such an engine
  # cannot take the Software text as zelvatrin.exe passes it, and may not be shipped anyway.
  if x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/.*DLL Name: //p' |
     grep -i -E '^(ucrtbased|vcruntime140d|vcruntime140_1d|msvcp140d)\.dll'; then
    echo "${f##*/} is a debug build (imports Microsoft's debug runtime); ship a release build" >&2
    exit 1
  fi
done

# Lightroom Classic runs the zelvatrin.exe inside its plug-in folder: the plug-in, its
# protocol core and the same program files, so the folder works wherever it is put.
plugin=$stage/zelvatrin.lrplugin
mkdir -p "$plugin"
cp plugins/lightroom/zelvatrin.lrplugin/*.lua plugins/common/zelvatrin_*.lua "$plugin/"
for f in zelvatrin.exe PixelShiftCombine.dll prm.bin; do
  [ -f "$stage/$f" ] && cp "$stage/$f" "$plugin/"
done

(cd out && zip -q -X -r "$name.zip" "$name")
echo "out/$name.zip:"
unzip -l "out/$name.zip" | sed -n '4,$p'
