#!/usr/bin/env bash
# Platform differences live in src/platform only: no _WIN32 tests anywhere else.
set -euo pipefail
hits=$(git grep -n -E '_WIN32|<windows\.h>|<dlfcn\.h>|<unistd\.h>|<signal\.h>' -- \
         'src/*' 'testsupport/*' 'tools/*' 'bench/*' 'fuzz/*' \
         ':!src/platform/*' ':!testsupport/*_posix.cpp' ':!testsupport/*_win32.cpp' \
         ':!*CMakeLists.txt' ':!bench/*_posix.cpp' ':!tools/*_posix.cpp' || true)
if [ -n "$hits" ]; then
  echo "Platform code outside src/platform:" >&2
  echo "$hits" >&2
  exit 1
fi
echo "house rules: ok"
