#!/usr/bin/env bash
# Runs the Windows build's tests under Wine on a virtual display of their own.
# Usage: run-suite.sh BUILD_DIR [ctest arguments...]
set -euo pipefail
build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
pids=()
# The window's tests start at these scales too, each in a prefix of its own.
scales=(120 144 192)
scaled=("${scales[@]/#/$build/wineprefix-}")
cleanup() {
  for prefix in "$build/wineprefix" "${scaled[@]}"; do
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
  done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
source "$here/../ui/xsession.sh"
start_display bare
bash "$here/wineprefix.sh" "$build/wineprefix"
for dpi in "${scales[@]}"; do
  bash "$here/wineprefix.sh" "$build/wineprefix-$dpi" "$dpi"
  WINEPREFIX="$build/wineprefix-$dpi" wineserver -p60 </dev/null >/dev/null 2>&1
  WINEPREFIX="$build/wineprefix-$dpi" wine cmd /c exit </dev/null >/dev/null 2>&1
done
# The server and Wine's background processes are started here with their streams closed: started
# by a test, they would hold ctest's output pipe open, and ctest would wait for them.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -p60 </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure "$@"
