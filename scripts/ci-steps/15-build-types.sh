#!/usr/bin/env bash
# Every CMake build type with both compilers, warnings as errors, as cheaply as the
# evidence allows:
# - GCC Release is built whole and runs the suite once more; it is then packaged, the .deb
#   is installed, the installed program's self-check must pass, and it is removed;
# - clang Debug compiles the product, tools and tests (no benchmarks);
# - GCC Debug and MinSizeRel and clang Release, RelWithDebInfo and MinSizeRel compile the
#   product and tools: the tests are compiled by GCC Debug in the sanitizer lane, by GCC
#   RelWithDebInfo in the native lane, by GCC Release and clang Debug here, and neither
#   compiler's warnings on test code depend on the optimisation level.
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

# build <compiler> <build type> [targets...]: configure and compile build-<compiler>-<type>;
# without targets, everything but the benchmarks (GCC Release: everything).
build() {
  local cc=gcc cxx=g++
  [ "$1" = clang ] && cc=clang-14 cxx=clang++-14
  local dir=build-$1-$2 bench=OFF
  [ "$1 $2" = "gcc Release" ] && bench=ON
  # --fresh: a folder configured before for another compiler would lose these options
  # when CMake discards its cache.
  cmake --fresh -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$2" \
    -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx "${launcher[@]}" \
    -DZELVATRIN_WARNINGS_AS_ERRORS=ON -DZELVATRIN_BENCH=$bench >/dev/null
  if [ $# -gt 2 ]; then
    cmake --build "$dir" -j2 --target "${@:3}"
  else
    cmake --build "$dir" -j2
  fi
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

build clang Debug
product=(zelvatrin PixelShiftCombine prm_bin zelvatrin-burstgen)
build gcc Debug "${product[@]}"
build gcc MinSizeRel "${product[@]}"
for type in Release RelWithDebInfo MinSizeRel; do
  build clang $type "${product[@]}"
done
echo "--- build types lane total: $((SECONDS - lane_start)) s"
