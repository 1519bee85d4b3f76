#!/usr/bin/env bash
# The Lightroom plug-in's command line in Wine's cmd.exe: the zelvatrin.exe inside the
# unpacked plug-in folder merges a burst whose folder name holds spaces, a quote and Chinese
# characters, named only in the UTF-8 list file, into the plug-in's work folder.
#   plugins/tests/lightroom_wine_test.sh <unpacked zelvatrin.lrplugin> <zelvatrin-burstgen[.exe]> <scratch>
# Needs WINEPREFIX (and the other Wine settings) from the Windows lane.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
plugin=$(cd "$1" && pwd)
burstgen=$2
scratch=$3
wine=/usr/lib/wine/wine64
rm -rf "$scratch" "$plugin/work"
mkdir -p "$scratch" "$plugin/work/run-1"
scratch=$(cd "$scratch" && pwd)
burst="$scratch/burst 'q' 像素位移"
winpath() { "$wine" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
case $burstgen in
  *.exe) "$wine" "$burstgen" --shots 4 --width 320 --height 240 --out "$(winpath "$burst")" > /dev/null ;;
  *) "$burstgen" --shots 4 --width 320 --height 240 --out "$burst" > /dev/null ;;
esac
frames=()
for f in "$burst"/DSC_000[1-4].NEF; do frames+=("$(winpath "$f")"); done
work="$plugin/work/run-1"
command=$(lua5.1 "$here/lightroom_command.lua" "$here/../common" "$work" "$(winpath "$work")" "${frames[@]}")
echo "cmd.exe /c $command"
# LrTasks.execute hands the line to cmd.exe /c, which takes off the outer quotes; a batch
# file holds the line without them.
printf '@%s\r\n' "${command:1:${#command}-2}" > "$scratch/run.bat"
"$wine" cmd /c "$(winpath "$scratch/run.bat")" || true

cat "$work/status.txt"
grep -qx 'CODE=0' "$work/status.txt"
grep -q '^OUTPUT=.*\\work\\run-1\\merged.dng$' "$work/status.txt"
[ -s "$work/merged.dng" ]
rm -rf "$plugin/work"
echo "Lightroom command line under Wine: ok"
