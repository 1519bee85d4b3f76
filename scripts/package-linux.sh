#!/usr/bin/env bash
# Builds the Linux packages out/zelvatrin-<version>-linux-<arch>.tar.gz and
# out/zelvatrin_<version>_<arch>.deb: the program, the open engine and prm.bin in
# lib/zelvatrin/, with bin/zelvatrin linking to the program.
#   scripts/package-linux.sh              fresh release build in build-release
#   scripts/package-linux.sh <build-dir>  package an existing build (as CI does)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-release}
if [ $# -eq 0 ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZELVATRIN_TESTS=OFF -DZELVATRIN_BENCH=OFF -DZELVATRIN_FUZZ=OFF
  cmake --build "$build" -j2
fi
mkdir -p out
rm -rf "$build/cpack" out/zelvatrin-*-linux-*.tar.gz out/zelvatrin_*.deb
(cd "$build" && cpack -G "TGZ;DEB" -B "$PWD/cpack" >/dev/null)
for f in "$build"/cpack/*.tar.gz "$build"/cpack/*.deb; do
  cp "$f" out/
  echo "out/${f##*/}"
done
