#!/usr/bin/env bash
# Installs what is missing, cross-builds the Windows programs into build-win/ and makes their
# packages: a zip and a per-user installer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-win.sh build-win
(cd build-win && cpack >/dev/null)
ls -1 build-win/tracetext-*-win64.zip build-win/tracetext-*-win64.exe
