#!/usr/bin/env bash
# Builds the Python package in BUILD_DIR (default build/; a Windows build such as build-win/
# gives the win_amd64 wheel) and makes its wheel, with the library inside, in OUT_DIR (default
# BUILD_DIR); prints the wheel's name. Install it with pip install --no-index WHEEL.
# Usage: scripts/package-wheel.sh [BUILD_DIR] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
out="${2:-$build}"
[ -f "$build/CMakeCache.txt" ] || { echo "no build in $build: scripts/setup.sh $build first" >&2; exit 1; }
cmake --build "$build" --target python_package -- --no-print-directory >/dev/null
python3 scripts/wheel.py "$build" "$out"
