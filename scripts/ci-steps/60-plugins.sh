#!/usr/bin/env bash
# The editor plug-ins against the real program: their protocol core under lua5.1 (the Lua of
# Lightroom Classic), including the Lightroom flow with a shell for a host; then the
# darktable plug-in inside darktable 4.2 under Xvfb. Builds only what the plug-ins run.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh plugins

source scripts/lib/build.sh
buildNative zelvatrin zelvatrin-bursts zelvatrin-burstgen PixelShiftCombine prm_bin
echo "--- build: $((SECONDS - start)) s"

work=out/plugins
rm -rf "$work"
mkdir -p "$work"
phase=$SECONDS
lua5.1 plugins/tests/core_test.lua plugins/common "$zelvatrin_native/bin" "$PWD/$work/core"
echo "--- core under lua5.1: $((SECONDS - phase)) s"

phase=$SECONDS
plugins/tests/run_darktable_test.sh "$zelvatrin_native/bin" "$work/darktable"
echo "--- darktable: $((SECONDS - phase)) s"
echo "plug-ins lane: $((SECONDS - start)) s"
