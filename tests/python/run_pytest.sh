#!/usr/bin/env bash
# One file of the Python package's tests under pytest, with the built package on PYTHONPATH
# (as the README says to use it) and a scratch folder of its own.
# Usage: run_pytest.sh BUILD_DIR TEST_FILE [pytest arguments...]
set -euo pipefail
build=$(cd "$1" && pwd)
file=$2
shift 2
if ! /usr/bin/python3 -c 'import pytest, numpy' 2>/dev/null; then
  # Under CI=true a missing tool fails: there the set-up installs every one.
  [ "${CI:-}" = true ] && { echo "FAIL: python3-pytest is missing, and CI installs it"; exit 1; }
  echo "SKIP: python3-pytest is not installed (scripts/setup.sh --tests installs it)"
  exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export PYTHONPATH="$build/python" TRACETEXT_BUILD="$build" PYTHONDONTWRITEBYTECODE=1
# What the library, matplotlib and Dask keep in the user's cache or a temporary folder goes into
# the scratch folder.
export XDG_CACHE_HOME="$tmp/cache" MPLCONFIGDIR="$tmp/matplotlib" DASK_TEMPORARY_DIRECTORY="$tmp/dask"
unset TRACETEXT_LIBRARY
# Python loads a sanitized build's library only after the sanitizers' runtimes; its own memory
# is not the leak checker's business.
if grep -qx 'TRACETEXT_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
  export LD_PRELOAD="$("$compiler" -print-file-name=libasan.so) $("$compiler" -print-file-name=libubsan.so)"
  export ASAN_OPTIONS=detect_leaks=0
fi
cd "$(dirname "$file")"
/usr/bin/python3 -m pytest -q -p no:cacheprovider --basetemp="$tmp/pytest" "$(basename "$file")" "$@"
