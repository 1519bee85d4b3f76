#!/usr/bin/env bash
# Every CMake build type with both compilers, warnings as errors. The suite runs once, in
# the native lane (GCC RelWithDebInfo); here every other configuration compiles the product
# and its tools, which is what a user's build of that type compiles:
# - GCC Release is then packaged, the .deb installed, the installed program's self-check
#   must pass, and it is removed;
# - the tests are compiled by GCC in the native lane and by clang in the sanitizer lane,
#   which is where each compiler's warnings on test code show.
# Seconds per phase are printed so the lane's cost stays visible.
set -euo pipefail
scripts/install-deps.sh native clang
source scripts/lib/build.sh
lane_start=$SECONDS
phase_start=$SECONDS
phase() { echo "--- $1: $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

product=(zelvatrin zelvatrin-bursts PixelShiftCombine prm_bin zelvatrin-burstgen)

# build <compiler> <build type>: configure build-<compiler>-<type> and compile the product.
build() {
  local cc=gcc cxx=g++
  [ "$1" = clang ] && cc=clang-14 cxx=clang++-14
  local dir=build-$1-$2
  # --fresh: a folder configured before for another compiler would lose these options
  # when CMake discards its cache.
  cmake --fresh -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$2" \
    -DCMAKE_C_COMPILER=$cc -DCMAKE_CXX_COMPILER=$cxx "${zelvatrin_launcher[@]}" "${zelvatrin_unity[@]}" \
    -DZELVATRIN_WARNINGS_AS_ERRORS=ON -DZELVATRIN_TESTS=OFF -DZELVATRIN_BENCH=OFF >/dev/null
  cmake --build "$dir" -j2 --target "${product[@]}"
  phase "$1 $2"
}

build gcc Release
# The packages of the built release; the installed program must find its engine and prm.bin.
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

build gcc Debug
build gcc MinSizeRel
for type in Debug Release RelWithDebInfo MinSizeRel; do
  build clang $type
done
echo "--- build types lane total: $((SECONDS - lane_start)) s"
