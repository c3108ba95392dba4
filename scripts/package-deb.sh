#!/usr/bin/env bash
# Installs what is missing, builds into BUILD_DIR (default build/) and makes the Debian packages
# with CPack: BUILD_DIR/tracetext_VERSION_amd64.deb (the programs), libtracetext1_... (the
# library) and libtracetext-dev_... (building against it); prints their names.
# Usage: scripts/package-deb.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
scripts/setup.sh --package "$build"
(cd "$build" && cpack -G DEB >/dev/null)
version=$("$build/src/cli/tracetext-cli" --version)
for package in tracetext libtracetext1 libtracetext-dev; do
  echo "$build/${package}_${version##* }_$(dpkg --print-architecture).deb"
done
