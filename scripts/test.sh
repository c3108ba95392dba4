#!/usr/bin/env bash
# Sets up and builds the project, then runs the whole test suite: the Linux build's, then the
# Windows build's under Wine, which also checks its bytes against the Linux converter's.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
ctest --test-dir build --output-on-failure -j2
scripts/setup-win.sh build-win -DTRACETEXT_HOST_CLI="$PWD/build/src/cli/tracetext-cli"
bash tests/win/run-suite.sh build-win -j2
