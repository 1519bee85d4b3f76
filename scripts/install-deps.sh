#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need.
# As root, missing packages are installed with apt-get; otherwise they are listed.
set -euo pipefail

packages=(
  cmake ninja-build g++ libgtest-dev libgmock-dev   # build and unit tests
  clang-14 libclang-rt-14-dev                       # sanitizers and libFuzzer
  g++-mingw-w64-x86-64-posix wine64 zip             # Windows build, run under Wine, package
  clang-tools-14 lld-14 llvm-14                     # clang-cl stand-in for a Microsoft-built engine
  libraw-bin                                        # independent decoder for engine checks
  darktable rawtherapee libimage-exiftool-perl      # raw developers lane: open and render the DNG
  libjpeg-turbo-progs                               # djpeg: a real decoder for the JPEG preview tests
)

missing=()
for p in "${packages[@]}"; do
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
