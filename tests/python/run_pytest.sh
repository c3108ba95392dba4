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
unset TRACETEXT_LIBRARY
cd "$(dirname "$file")"
/usr/bin/python3 -m pytest -q -p no:cacheprovider --basetemp="$tmp/pytest" "$(basename "$file")" "$@"
