#!/usr/bin/env bash
# Installs what is missing for building and for the tests, builds, then runs the whole test suite: the Linux build's, then the
# Windows build's under Wine, which also checks its bytes against the Linux converter's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests build
ctest --test-dir build --output-on-failure -j2
scripts/setup-win.sh build-win -DTRACETEXT_HOST_CLI="$PWD/build/src/cli/tracetext-cli"
bash tests/win/run-suite.sh build-win -j2
