#!/usr/bin/env bash
# The whole test suite: set-up, native build and tests, then every further lane
# (sanitizers, fuzzing, Windows) in scripts/ci-steps, in name order.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for step in scripts/ci-steps/*.sh; do
  echo "=== ${step##*/}"
  bash "$step"
done
echo "=== all test lanes passed"
