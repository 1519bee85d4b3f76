#!/usr/bin/env bash
# Installs the darktable plug-in: copies it and its protocol core into <config>/lua and
# adds `require "zelvatrin"` to <config>/luarc (once).
#   scripts/install-darktable-plugin.sh [darktable config folder, default ~/.config/darktable]
set -euo pipefail
src=$(cd "$(dirname "$0")/../plugins" && pwd)
config=${1:-${XDG_CONFIG_HOME:-$HOME/.config}/darktable}
mkdir -p "$config/lua"
cp "$src/darktable/zelvatrin.lua" "$src"/common/zelvatrin_*.lua "$config/lua/"
touch "$config/luarc"
grep -qx 'require "zelvatrin"' "$config/luarc" || echo 'require "zelvatrin"' >> "$config/luarc"
echo "installed into $config/lua; start darktable and find the actions in the lighttable's"
echo "\"selected image[s]\" module; set the path of zelvatrin in preferences > lua options"
