#!/usr/bin/env bash
# zelvatrin-bursts driven by the batch engines archives and studios run: one plan over a folder
# of generated bursts (4, 8, 16 and 32 shots in two subfolders, the same first-frame name in
# both, an incomplete burst, other files), run by GNU parallel with a joblog and by a Slurm
# job array on a one-node cluster this lane starts itself (munged, slurmctld, slurmd with a
# configuration under a temporary folder, no systemd). Every complete burst must be merged
# exactly once, --report must say so, and nothing temporary may be left. Then an array task is
# cancelled mid-merge (scancel) and the array submitted again: the finished jobs are skipped
# (their records unchanged), the cancelled one completes. Every daemon started here is
# stopped on exit, by the process id it wrote.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
scripts/install-deps.sh batch

source scripts/lib/build.sh
buildNative zelvatrin zelvatrin-bursts zelvatrin-burstgen PixelShiftCombine prm_bin
bin=$PWD/$zelvatrin_native/bin
bursts=$bin/zelvatrin-bursts

work=$(mktemp -d /tmp/zelvatrin-batch.XXXXXX)
slurm=$work/slurm
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

stopByPidFile() {
  local file=$1 pid
  [ -s "$file" ] || return 0
  pid=$(cat "$file")
  kill "$pid" 2> /dev/null || return 0
  for _ in $(seq 1 50); do kill -0 "$pid" 2> /dev/null || return 0; sleep 0.2; done
  kill -9 "$pid" 2> /dev/null || true
}
cleanup() {
  stopByPidFile "$slurm/slurmd.pid"
  stopByPidFile "$slurm/slurmctld.pid"
  stopByPidFile "$slurm/munged.pid"
  rm -rf "$work"
}
trap cleanup EXIT

# --- The folder: complete bursts of four lengths, DSC_0001 in both subfolders, one burst cut
# short, the generator's truth images and a text file among them.
card=$work/card
gen() { "$bin/zelvatrin-burstgen" --width "$1" --height "$2" --shots "$3" --first-number "$4" \
          --seed "$4" --out "$card/$5" > /dev/null; }
gen 320 240 4 1 "day 1"
gen 320 240 8 10 "day 1"
gen 320 240 4 1 "day 2"
gen 320 240 16 30 "day 2"
gen 1280 960 32 100 "day 2"
gen 320 240 4 60 "day 2"
rm "$card/day 2/DSC_0062.NEF"
echo "shot list" > "$card/notes.txt"
complete=5

# No temporary of a job or of zelvatrin anywhere under the given folders.
checkClean() {
  local leftovers
  leftovers=$(find "$@" \( -name '*.tmp' -o -name '*.partial' -o -name '*.cancel' \) -print)
  [ -z "$leftovers" ] || fail "temporaries left: $leftovers"
  pgrep -f "$work/.*lists/" > /dev/null && fail "a zelvatrin of this lane is still running"
  return 0
}
# Plans the folder into $1 with outputs in $2; what it printed is kept in $1.log.
plan() {
  "$bursts" "$card" -r --plan "$1" --out "$2" --cpus 1 --no-ca-correction -q > "$1.log" ||
    fail "--plan exited $?"
  [ "$(($(wc -l < "$1/jobs.tsv") - 1))" -eq "$complete" ] || fail "jobs.tsv of $1 has no $complete jobs"
}
# Every planned burst merged: the report says so and every output of jobs.tsv is there.
checkMerged() {
  local report
  report=$("$bursts" --report "$1") || fail "--report of $1: $(echo "$report" | tail -1)"
  echo "$report" | tail -1
  echo "$report" | grep -q "^$complete jobs: $complete merged, 0 refused, 0 failed, 0 not run$" ||
    fail "report of $1: $(echo "$report" | tail -1)"
  cut -f5 "$1/jobs.tsv" | tail -n +2 | tr '|' '\n' | while read -r output; do
    [ -s "$output" ] || echo "FAIL: missing output $output"
  done | grep FAIL && failures=$((failures + 1))
  [ -e "$2/day 1/DSC_0001.nefx" ] && [ -e "$2/day 2/DSC_0001.nefx" ] ||
    fail "same-named bursts of two subfolders did not both get their output"
  checkClean "$1" "$2"
}

# --- GNU parallel: the printed command line, then the same again (nothing is re-run).
echo "--- GNU parallel"
plan "$work/plan-parallel" "$work/out-parallel"
line=$(sed -n 's/^GNU parallel: *//p' "$work/plan-parallel.log")
echo "$line"
eval "$line" > "$work/parallel.out" 2>&1 || fail "GNU parallel exited $?"
checkMerged "$work/plan-parallel" "$work/out-parallel"
[ "$(tail -n +2 "$work/plan-parallel/parallel.joblog" | awk '$7 == 0' | wc -l)" -eq "$complete" ] ||
  fail "the joblog does not hold $complete successful jobs"
stamps=$(cat "$work/plan-parallel"/status/*/*.job | grep FINISHED | sort)
"$bursts" --run-job "$work/plan-parallel" 1 | grep -q "already merged" || fail "job 1 ran twice"
eval "$line" > /dev/null 2>&1 || fail "GNU parallel --resume-failed exited $?"
[ "$(cat "$work/plan-parallel"/status/*/*.job | grep FINISHED | sort)" = "$stamps" ] ||
  fail "a second parallel run merged a burst again"

# --- A one-node Slurm cluster.
echo "--- Slurm"
mkdir -p "$slurm/state" "$slurm/spool" /run/munge
host=$(hostname -s)
cat > "$slurm/slurm.conf" << EOF
ClusterName=zelvatrin
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$slurm/munge.socket
StateSaveLocation=$slurm/state
SlurmdSpoolDir=$slurm/spool
SlurmctldPidFile=$slurm/slurmctld.pid
SlurmdPidFile=$slurm/slurmd.pid
SlurmctldLogFile=$slurm/slurmctld.log
SlurmdLogFile=$slurm/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/affinity
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU_Memory
ReturnToService=2
KillWait=5
NodeName=$host CPUs=$(nproc --all) RealMemory=$(($(awk '/MemTotal/ { print $2 }' /proc/meminfo) / 2048))
PartitionName=debug Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$slurm/slurm.conf
munged --force --socket="$slurm/munge.socket" --pid-file="$slurm/munged.pid"
munge -n -S "$slurm/munge.socket" | unmunge -S "$slurm/munge.socket" | grep -q Success ||
  fail "munge does not work"
slurmctld -f "$SLURM_CONF"
slurmd -f "$SLURM_CONF"
for _ in $(seq 1 60); do sinfo -h -o %T 2> /dev/null | grep -q idle && break; sleep 1; done
sinfo -h -o %T | grep -q idle || { fail "the Slurm node did not come up"; tail "$slurm"/*.log; exit 1; }

# Waits (at most $2 seconds) until job $1 has left the queue.
waitForJob() {
  for _ in $(seq 1 "$2"); do
    [ -z "$(squeue -h -j "$1" 2> /dev/null)" ] && return 0
    sleep 1
  done
  fail "Slurm job $1 still queued after $2 s"; scancel "$1"
}

plan "$work/plan-slurm" "$work/out-slurm"
grep '^#SBATCH' "$work/plan-slurm/slurm.sbatch"
job=$(sbatch --parsable "$work/plan-slurm/slurm.sbatch")
waitForJob "$job" 240
checkMerged "$work/plan-slurm" "$work/out-slurm"
[ "$(ls "$work/plan-slurm/logs" | wc -l)" -eq "$complete" ] || fail "not one log per task"

# --- Cancelled mid-merge, then submitted again.
echo "--- Slurm: scancel of one task, then the array again"
plan "$work/plan-cancel" "$work/out-cancel"
long=$(awk -F'\t' '$3 == 32 { print $1 }' "$work/plan-cancel/jobs.tsv")
longRecord=$(awk -F'\t' '$3 == 32 { sub(/\.status$/, ".job", $6); print $6 }' "$work/plan-cancel/jobs.tsv")
job=$(sbatch --parsable "$work/plan-cancel/slurm.sbatch")
for _ in $(seq 1 600); do
  grep -qs "RESULT=running" "$longRecord" && pgrep -f "lists/$(printf %04d "$long").txt" > /dev/null && break
  sleep 0.1
done
grep -qs "RESULT=running" "$longRecord" || fail "the 32-shot task never started its merge"
scancel "${job}_$long"
waitForJob "$job" 240
"$bursts" --report "$work/plan-cancel" > "$work/report-cancel.txt" && fail "--report says all merged after a cancel"
grep "^$(printf %04d "$long") " "$work/report-cancel.txt"
grep -q "^$(printf %04d "$long") .* not run " "$work/report-cancel.txt" || fail "the cancelled job is not 'not run'"
checkClean "$work/plan-cancel" "$work/out-cancel"
mapfile -t others < <(grep -l "RESULT=merged" "$work/plan-cancel"/status/*/*.job)
[ "${#others[@]}" -eq $((complete - 1)) ] || fail "not every other job merged beside the cancelled one"
before=$(cat "${others[@]}" | md5sum)
job=$(sbatch --parsable "$work/plan-cancel/slurm.sbatch")
waitForJob "$job" 240
checkMerged "$work/plan-cancel" "$work/out-cancel"
[ "$(cat "${others[@]}" | md5sum)" = "$before" ] || fail "a finished job was merged again on resubmission"
grep -l "already merged" "$work/plan-cancel/logs"/*.log | wc -l | grep -q "^$((complete - 1))$" ||
  fail "the resubmitted array did not skip the $((complete - 1)) finished jobs"

echo "batch lane: $((SECONDS - start)) s, $failures failure(s)"
[ "$failures" -eq 0 ]
