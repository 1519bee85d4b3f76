#!/usr/bin/env bash
# The test suite.
#   scripts/test.sh             every lane in scripts/ci-steps, in name order (what CI runs):
#                               native build and suite, build types, sanitizers, fuzzing,
#                               Windows under Wine, raw developers, plug-ins, batch engines
#   scripts/test.sh quick       the contributor's build/ (one file per unit) and every test
#                               not labelled slow: the check to run before a commit
#   scripts/test.sh LANE...     the lanes whose names start with LANE (e.g. 20 40-mingw)
# Each lane prints its time; the whole run ends with a table of them.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = quick ]; then
  scripts/install-deps.sh native
  source scripts/lib/build.sh
  useContributorBuild
  start=$SECONDS
  buildNative
  echo "--- build: $((SECONDS - start)) s"
  ctest --test-dir build --output-on-failure --no-tests=error -j2 -LE slow
  echo "=== quick check passed in $((SECONDS - start)) s"
  exit 0
fi

# Every lane installs its own packages; the whole run installs them all at once first.
[ $# -gt 0 ] || scripts/install-deps.sh
lanes=()
for step in scripts/ci-steps/*.sh; do
  name=${step##*/}
  if [ $# -eq 0 ]; then lanes+=("$step"); continue; fi
  for wanted in "$@"; do
    [[ $name == "$wanted"* ]] && { lanes+=("$step"); break; }
  done
done
[ ${#lanes[@]} -gt 0 ] || { echo "test.sh: no lane matches: $*" >&2; exit 2; }

times=()
start=$SECONDS
for step in "${lanes[@]}"; do
  name=${step##*/}
  echo "=== $name"
  lane_start=$SECONDS
  bash "$step"
  times+=("$(printf '%-22s %5d s' "${name%.sh}" $((SECONDS - lane_start)))")
  echo "=== $name: $((SECONDS - lane_start)) s"
done
printf '%s\n' "${times[@]}"
echo "=== all test lanes passed in $((SECONDS - start)) s"
