#!/usr/bin/env bash
# Installs the Debian packages that building, the demo and the test lanes need, by group:
#   scripts/install-deps.sh demo        building the program and running the demo
#   scripts/install-deps.sh <lane>...   what one CI lane needs: native, clang, windows, developers,
#                                       batch, plugins, house
#   scripts/install-deps.sh bench       the program's speed benchmark and profiling, by hand
#   scripts/install-deps.sh [test]      every group (the whole test suite)
# Missing packages are installed with apt-get: directly as root, through sudo otherwise.
set -euo pipefail

# Every build: the demo needs no more (it builds without the tests).
base=(cmake ninja-build g++ ccache)            # ccache: lanes share what they compile alike
tests=(libgtest-dev libgmock-dev)                   # unit tests, every lane
demo=(libraw-bin)                                   # LibRaw renders the demo's merge
clang=(clang-14 libclang-rt-14-dev)                 # libFuzzer and the clang builds
windows=(g++-mingw-w64-x86-64-posix wine64 zip      # Windows build, run under Wine, package
         clang-14 clang-tools-14 lld-14 llvm-14     # clang-cl stand-in for a Microsoft-built engine
         lua5.1)                                    # the Lightroom plug-in's command line
# Real raw developers that open and render the merged DNG.
developers=(darktable rawtherapee libimage-exiftool-perl libraw-bin)
# The batch engines zelvatrin-bursts plans for: a one-node Slurm cluster and GNU parallel.
batch=(slurm-wlm munge parallel)
# The house rules: the C++ layout, the shell scripts of bench/.
house=(clang-format-14 shellcheck)
# bench/program_speed_bench.sh: the merge's time and peak memory, LibRaw beside it; perf for
# profiles of the engine.
bench=(time libraw-bin linux-perf)
# The editor plug-ins: their core under Lua 5.1 (Lightroom's Lua), the darktable one inside
# darktable on a virtual display.
plugins=(darktable xvfb xauth lua5.1)
# The native test lane's extra tools.
packages=(
  libraw-bin                                        # independent decoder for engine checks
  libjpeg-turbo-progs                               # djpeg: a real decoder for the JPEG preview tests
)

wanted=("${base[@]}")
for group in "${@:-test}"; do
  case $group in
    demo) wanted+=("${demo[@]}") ;;
    native) wanted+=("${tests[@]}" "${packages[@]}") ;;
    clang) wanted+=("${tests[@]}" "${clang[@]}") ;;
    windows) wanted+=("${tests[@]}" "${windows[@]}") ;;
    developers) wanted+=("${tests[@]}" "${developers[@]}") ;;
    batch) wanted+=("${batch[@]}") ;;
    plugins) wanted+=("${plugins[@]}") ;;
    house) wanted+=("${house[@]}") ;;
    bench) wanted+=("${bench[@]}") ;;
    test) wanted+=("${tests[@]}" "${packages[@]}" "${clang[@]}" "${windows[@]}" "${developers[@]}"
                   "${batch[@]}" "${plugins[@]}" "${house[@]}") ;;
    *) echo "install-deps.sh: unknown group '$group' (demo, native, clang, windows, developers, batch, plugins, house, bench, test)" >&2
       exit 2 ;;
  esac
done

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

# Root installs directly (a fresh Debian machine or container has no sudo); anyone else is
# asked for sudo, for apt-get only.
apt=(apt-get)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo > /dev/null; then
    echo "Missing Debian packages (run as root to install): ${missing[*]}" >&2
    exit 1
  fi
  apt=(sudo apt-get)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq "${missing[@]}"
