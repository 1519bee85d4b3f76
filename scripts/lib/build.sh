# Shared by the test lanes and the quick check: how the project is configured and built.
# Source it from the project root.

# ccache in front of both compilers when it is installed: a rerun after a small change,
# and lanes that compile the same configuration, recompile only what changed.
zelvatrin_launcher=()
if command -v ccache > /dev/null; then
  zelvatrin_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# The lanes' build folders compile each target's files together in a few units: the same
# headers (the standard library's, GoogleTest's) are read once per unit instead of once per
# file, which takes half or more off a build from nothing. build/, the contributor's folder
# (the quick check, the demo, an editor's), stays one file per unit, so a rebuild after an
# edit recompiles one file, and the quick check before a commit compiles every file on its
# own with its own includes (in CI, one configuration compiled that way took 214 s against
# about 45 s as a unity build).
zelvatrin_unity=(-DCMAKE_UNITY_BUILD=ON)

# The native build the Linux lanes share: GCC RelWithDebInfo, tests and benchmarks,
# warnings as errors, in build-native/. useContributorBuild switches to build/.
zelvatrin_native=build-native
zelvatrin_native_units=("${zelvatrin_unity[@]}")
useContributorBuild() {
  zelvatrin_native=build
  zelvatrin_native_units=(-DCMAKE_UNITY_BUILD=OFF)
}

# configureNative: extra arguments go to cmake. Tests and benchmarks are asked for, as the
# demo configures build/ without them.
configureNative() {
  cmake -S . -B "$zelvatrin_native" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELVATRIN_TESTS=ON -DZELVATRIN_BENCH=ON -DZELVATRIN_WARNINGS_AS_ERRORS=ON \
    "${zelvatrin_launcher[@]}" "${zelvatrin_native_units[@]}" "$@" > /dev/null
}

# buildNative [targets...]: configure the native folder and compile the targets (default:
# all).
buildNative() {
  configureNative
  if [ $# -gt 0 ]; then
    cmake --build "$zelvatrin_native" -j2 --target "$@"
  else
    cmake --build "$zelvatrin_native" -j2
  fi
}
