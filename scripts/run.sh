#!/usr/bin/env bash
# Sets up and builds the project, then converts a generated sample recording.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
build/bench/tracetext-gen --records 262144 build/sample.rmd
build/src/cli/tracetext-cli --header build/sample.rmd
echo "Converted build/sample.rmd to build/sample.txt; its first lines:"
head -n 5 build/sample.txt
