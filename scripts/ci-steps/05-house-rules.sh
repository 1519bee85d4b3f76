#!/usr/bin/env bash
# Platform differences live in src/platform only: no _WIN32 tests anywhere else; every
# C++ file is laid out as .clang-format says; the benchmarks' shell scripts pass shellcheck.
# The check needs a git checkout (it asks git which files belong to the project); when it
# cannot run, it fails rather than passing a tree it never looked at.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install-deps.sh house

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "house rules: $PWD is not a git checkout; cannot check the platform rule" >&2
  exit 1
fi

# git grep: 0 = matches, 1 = none, anything else = it could not search.
# --untracked also looks at new files not yet added (ignored build folders stay out).
status=0
hits=$(git grep --untracked -n -E '_WIN32|<windows\.h>|<dlfcn\.h>|<unistd\.h>|<signal\.h>' -- \
         'src/*' 'testsupport/*' 'tools/*' 'bench/*' 'fuzz/*' \
         ':!src/platform/*' ':!testsupport/*_posix.cpp' ':!testsupport/*_win32.cpp' \
         ':!*CMakeLists.txt' ':!bench/*_posix.cpp' ':!tools/*_posix.cpp') || status=$?
if [ "$status" -gt 1 ]; then
  echo "house rules: git grep failed (exit $status); cannot check the platform rule" >&2
  exit 1
fi
if [ -n "$hits" ]; then
  echo "Platform code outside src/platform:" >&2
  echo "$hits" >&2
  exit 1
fi
# The layout: clang-format-14 would leave every tracked C++ file as it is.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror
git ls-files -z 'bench/*.sh' | xargs -0 -r shellcheck
echo "house rules: ok"
