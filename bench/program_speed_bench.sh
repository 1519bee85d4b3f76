#!/usr/bin/env bash
# The program as users run it: the built zelvatrin merges full-size generator bursts in every
# mode and split, with its default options and with --no-ca-correction, each several times;
# LibRaw's unprocessed_raw decodes the same frames in the same run (its .pgm files go to
# /dev/shm, so the disk is not timed twice). Prints per mode the median wall time and its
# spread, the CPU seconds, the ratio to LibRaw, the peak memory of the merge against its
# budget (one output image and three decoded frames) and the engine's stage times
# (ZELVATRIN_STAGE_TIMES=1). Heavy: about 3.5 GB of frames; run by hand, never in CI.
#
#   bench/program_speed_bench.sh [--build DIR] [--cache DIR] [--runs N] [--quick]
#                                [--modes "4 8 8/2 16 16/4 32 32/8"] [--width N --height N]
#
# The frames are generated once per burst length into the cache folder and reused by later
# runs (a finished burst is renamed into place, so an interrupted one is made again).
# Needs /usr/bin/time (Debian time) and unprocessed_raw (libraw-bin): scripts/install-deps.sh bench.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build
cache=${TMPDIR:-/tmp}/zelvatrin_program_bench
runs=3
modes="4 8 8/2 16 16/4 32 32/8"
width=8256 height=5504

usage() {
  echo "usage: $0 [--build DIR] [--cache DIR] [--runs N] [--quick] [--modes \"4 8/2 16 ...\"]" \
       "[--width N --height N]" >&2
  exit 2
}
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    --quick) modes="4 16"; runs=1; shift ;;
    --width) width=$2; shift 2 ;;
    --height) height=$2; shift 2 ;;
    *) usage ;;
  esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
for mode in $modes; do
  [[ $mode =~ ^(4|8|8/2|16|16/4|32|32/2|32/4|32/8)$ ]] || { echo "unknown mode $mode" >&2; usage; }
done
zelvatrin=$build/bin/zelvatrin
burstgen=$build/bin/zelvatrin-burstgen
for tool in "$zelvatrin" "$burstgen" /usr/bin/time unprocessed_raw; do
  command -v "$tool" >/dev/null || {
    echo "missing $tool (build zelvatrin zelvatrin-burstgen PixelShiftCombine prm_bin;" \
         "scripts/install-deps.sh bench)" >&2
    exit 1
  }
done

# Scratch space: merged outputs on the cache's disk (where users write), LibRaw's .pgm in RAM.
mkdir -p "$cache"
work=$(mktemp -d "$cache/work.XXXXXX")
shm=$(mktemp -d /dev/shm/zelvatrin_program_bench.XXXXXX)
trap 'rm -rf "$work" "$shm"' EXIT

# burst <shots>: the folder of a generated burst of that length, made when missing.
burst() {
  local dir=$cache/${width}x$height/$1
  if [ ! -d "$dir" ]; then
    echo "generating $1 frames of $width x $height into $dir ..." >&2
    rm -rf "$dir.part" && mkdir -p "$dir.part"
    "$burstgen" --width "$width" --height "$height" --shots "$1" --out "$dir.part" >/dev/null
    rm -f "$dir.part"/*truth* "$dir.part"/*.pgm "$dir.part"/*.txt
    mv "$dir.part" "$dir"
  fi
  echo "$dir"
}

# median / spread of the numbers on stdin, one a line: "median min max".
stats() { sort -g | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f %.2f %.2f\n", m, v[1], v[NR] }'; }

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

mib() { awk -v b="$1" 'BEGIN { printf "%.0f", b / 1048576 }'; }

# Budget of one job: its output image (3 samples of 16 bits a pixel, twice the width and
# height for 16 and 32 shots, with the doubled merge's margin) and three decoded frames.
budget() {
  local shots=$1 split=$2 per=$(($1 / $2)) frame=$((width * height * 2)) output
  if [ "$per" -ge 16 ]; then
    output=$(((2 * width + 16) * (2 * height + 16) * 6))
  else
    output=$((width * height * 6))
  fi
  mib $((output + 3 * frame))
}

table=$work/table.txt
stagesOut=$work/stages.txt
: >"$table"
: >"$stagesOut"
echo "zelvatrin $(cd "$root" && git describe --always --dirty 2>/dev/null || echo '?'), $width x $height," \
     "$runs run(s) each, $(nproc) cores, load average at start $(loadavg)"

for mode in $modes; do
  shots=${mode%/*} split=1
  [ "$mode" != "$shots" ] && split=${mode#*/}
  frames_dir=$(burst "$shots")
  frames=("$frames_dir"/DSC_*.NEF)
  [ ${#frames[@]} -eq "$shots" ] || { echo "$frames_dir: expected $shots frames" >&2; exit 1; }
  # Frames read once before timing, so the merge and LibRaw both read them from the cache.
  cat "${frames[@]}" >/dev/null
  for f in "${frames[@]}"; do ln -sf "$f" "$shm/$(basename "$f")"; done

  libraw=()
  for ((run = 1; run <= runs; run++)); do
    start=$(date +%s.%N)
    for f in "${frames[@]}"; do
      unprocessed_raw "$shm/$(basename "$f")" >/dev/null 2>&1 || { echo "unprocessed_raw failed on $f" >&2; exit 1; }
      rm -f "$shm/$(basename "$f").pgm"
    done
    libraw+=("$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.3f", e - s }')")
  done
  read -r lr_med lr_min lr_max < <(printf '%s\n' "${libraw[@]}" | stats)

  for options in default --no-ca-correction; do
    extra=()
    [ "$options" != default ] && extra+=("$options")
    [ "$split" -gt 1 ] && extra+=(--split "$split")
    walls=() cpus=() peaks=()
    stageLog=$work/stages-$shots-$split-$options.log
    : >"$stageLog"
    for ((run = 1; run <= runs; run++)); do
      rm -f "$work"/merged*.nefx
      if ! ZELVATRIN_STAGE_TIMES=1 /usr/bin/time -o "$work/time" -f '%e %U %S %M' \
           "$zelvatrin" -o "$work/merged.nefx" -f "${extra[@]}" "${frames[@]}" \
           >"$work/stdout" 2>"$work/stderr"; then
        echo "merge $mode $options failed:" >&2
        cat "$work/stderr" >&2
        exit 1
      fi
      read -r wall user sys kib <"$work/time"
      walls+=("$wall")
      cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')")
      peaks+=("$kib")
      # Stage lines, summed over the outputs of a split: "<run> <stage> <wall> <cpu>".
      sed -n 's/^PixelShiftCombine: stage "\([^"]*\)"[^:]*: \([0-9.]*\) s wall, \([0-9.]*\) s CPU.*/\1|\2|\3/p' \
        "$work/stderr" | awk -F'|' -v run="$run" '
          !($1 in w) { order[++n] = $1 }
          { w[$1] += $2; c[$1] += $3 }
          END { for (i = 1; i <= n; i++) printf "%d|%s|%.3f|%.3f\n", run, order[i], w[order[i]], c[order[i]] }' \
        >>"$stageLog"
    done
    read -r w_med w_min w_max < <(printf '%s\n' "${walls[@]}" | stats)
    read -r c_med _ _ < <(printf '%s\n' "${cpus[@]}" | stats)
    peak=$(printf '%s\n' "${peaks[@]}" | sort -g | tail -1)
    peak_mib=$(mib $((peak * 1024)))
    limit=$(budget "$shots" "$split")
    ratio=$(awk -v m="$w_med" -v l="$lr_med" 'BEGIN { printf "%.2f", (l > 0 ? m / l : 0) }')
    printf '%-6s %-18s %6s %-13s %7s %6s %-13s %5s %6s %6s %s\n' "$mode" "$options" "$w_med" \
      "($w_min-$w_max)" "$c_med" "$lr_med" "($lr_min-$lr_max)" "$ratio" "$peak_mib" "$limit" \
      "$([ "$peak_mib" -le "$limit" ] && echo ok || echo OVER)" >>"$table"
    {
      echo "$mode $options (median of $runs, wall / CPU s, load average now $(loadavg)):"
      awk -F'|' '
        !($2 in seen) { seen[$2] = 1; order[++n] = $2 }
        { k = $2 SUBSEP (++cnt[$2]); w[k] = $3; c[k] = $4 }
        function med(a, name, m,   i, j, t, v) {
          for (i = 1; i <= m; i++) v[i] = a[name SUBSEP i]
          for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
          return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2
        }
        END { for (i = 1; i <= n; i++) printf "    %-38s %7.2f %7.2f\n", order[i], med(w, order[i], cnt[order[i]]), med(c, order[i], cnt[order[i]]) }' \
        "$stageLog"
    } >>"$stagesOut"
    echo "  done: $mode $options, median $w_med s (load average $(loadavg))" >&2
  done
  rm -f "$shm"/DSC_*
done

echo
printf '%-6s %-18s %6s %-13s %7s %6s %-13s %5s %6s %6s %s\n' mode options wall "(spread)" CPU \
  LibRaw "(spread)" ratio "peak" budget ""
printf '%-6s %-18s %6s %-13s %7s %6s %-13s %5s %6s %6s %s\n' "" "" s s s s s "" MiB MiB ""
cat "$table"
echo
echo "Engine stages (ZELVATRIN_STAGE_TIMES=1; summed over a split's outputs):"
cat "$stagesOut"
echo "load average at the end $(loadavg)"
