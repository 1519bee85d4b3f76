#!/usr/bin/env bash
# Installs the Debian packages that building, the demo and the test lanes need, by group:
#   scripts/install-deps.sh demo        building the program and running the demo
#   scripts/install-deps.sh <lane>...   what one CI lane needs: native, clang, windows
#   scripts/install-deps.sh [test]      every group (the whole test suite)
# As root, missing packages are installed with apt-get; otherwise they are listed.
set -euo pipefail

# Every build: the demo needs no more (its picture tool links the test helpers).
base=(
  cmake ninja-build g++ libgtest-dev libgmock-dev   # build and unit tests
)
clang=(clang-14 libclang-rt-14-dev)                 # libFuzzer and the clang builds
windows=(g++-mingw-w64-x86-64-posix wine64 zip)     # Windows build, run under Wine, package
# The native test lane's extra tools.
packages=(
  libraw-bin                                        # independent decoder for engine checks
)

wanted=("${base[@]}")
for group in "${@:-test}"; do
  case $group in
    demo) ;;
    native) wanted+=("${packages[@]}") ;;
    clang) wanted+=("${clang[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    test) wanted+=("${packages[@]}" "${clang[@]}" "${windows[@]}") ;;
    *) echo "install-deps.sh: unknown group '$group' (demo, native, clang, windows, test)" >&2
       exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing Debian packages (run as root to install): ${missing[*]}" >&2
  exit 1
fi
