#!/usr/bin/env bash
# Installs what building and running need (only what is missing), builds the window, the
# converter and the generator, then starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  build/bench/tracetext-gen --signal 400000 build/sample.rmd
  cat <<MSG
There is no display, so the window cannot open. Start it on a virtual display (package xvfb) with
  xvfb-run build/src/tracetext
or convert without a window, as here, with the command-line converter:
  build/src/cli/tracetext-cli build/sample.rmd
MSG
  build/src/cli/tracetext-cli build/sample.rmd
  echo "Converted build/sample.rmd to build/sample.txt; its first lines:"
  head -n 3 build/sample.txt
  exit 0
fi
exec build/src/tracetext
