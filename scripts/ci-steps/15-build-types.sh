#!/usr/bin/env bash
# Every CMake build type with both compilers, warnings as errors: GCC Debug, Release and
# MinSizeRel (RelWithDebInfo is the native lane's) and clang-14 in all four. The GCC
# Release build is complete and runs the suite once more; it is then packaged: the .deb is
# installed, the installed program's self-check must pass, and it is removed. The other
# builds compile the product, tools and tests but not the benchmarks, and run nothing.
# Seconds per phase are printed so the lane's cost stays visible. ccache is used when it
# is installed.
set -euo pipefail
scripts/install-deps.sh native clang
lane_start=$SECONDS
phase_start=$SECONDS
phase() { echo "--- $1: $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# build <compiler> <build type> [cmake options]: configure and compile in build-<compiler>-<type>.
build() {
  local cc=gcc cxx=g++
  [ "$1" = clang ] && cc=clang-14 cxx=clang++-14
  local dir=build-$1-$2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$2" \
    -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx "${launcher[@]}" \
    -DZELVATRIN_WARNINGS_AS_ERRORS=ON "${@:3}" >/dev/null
  cmake --build "$dir" -j2
  phase "$1 $2"
}

build gcc Release
ctest --test-dir build-gcc-Release --output-on-failure -j2
phase "gcc Release tests"

# The packages of the tested build; the installed program must find its engine and prm.bin.
scripts/package-linux.sh build-gcc-Release
deb=$(ls out/zelvatrin_*.deb)
if [ "$(id -u)" -eq 0 ]; then
  dpkg -i "$deb"
  trap 'dpkg -r zelvatrin >/dev/null || true' EXIT
  (cd / && /usr/bin/zelvatrin --check)
  dpkg -r zelvatrin
  trap - EXIT
else
  # Without root the package is unpacked into a folder instead of installed.
  echo "note: not root; checking the unpacked .deb instead of installing it"
  unpacked=$PWD/build-gcc-Release/deb-check
  rm -rf "$unpacked"
  dpkg-deb -x "$deb" "$unpacked"
  (cd / && "$unpacked/usr/bin/zelvatrin" --check)
fi
phase "packages"

build gcc Debug -DZELVATRIN_BENCH=OFF
build gcc MinSizeRel -DZELVATRIN_BENCH=OFF
for type in Debug Release RelWithDebInfo MinSizeRel; do
  build clang $type -DZELVATRIN_BENCH=OFF
done
echo "--- build types lane total: $((SECONDS - lane_start)) s"
