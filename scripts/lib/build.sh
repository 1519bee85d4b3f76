# Shared by the test lanes and the quick check: how the project is configured and built.
# Source it from the project root.

# ccache in front of both compilers when it is installed: a rerun after a small change,
# and lanes that compile the same configuration, recompile only what changed.
zelvatrin_launcher=()
if command -v ccache > /dev/null; then
  zelvatrin_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# The lanes' own build folders compile each target's files together in a few units: the
# same headers (the standard library's, GoogleTest's) are read once per unit instead of
# once per file, which takes half or more off a build from nothing. build/ stays one
# file per unit, so a contributor's rebuild after an edit recompiles one file, and every
# file is still compiled on its own with its own includes.
zelvatrin_unity=(-DCMAKE_UNITY_BUILD=ON)

# The native build every Linux lane shares: build/, GCC RelWithDebInfo, tests and
# benchmarks, warnings as errors. Extra arguments go to cmake.
configureNative() {
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELVATRIN_WARNINGS_AS_ERRORS=ON "${zelvatrin_launcher[@]}" "$@" > /dev/null
}

# buildNative [targets...]: configure build/ and compile the targets (default: all).
buildNative() {
  configureNative
  if [ $# -gt 0 ]; then
    cmake --build build -j2 --target "$@"
  else
    cmake --build build -j2
  fi
}
