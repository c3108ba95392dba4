#!/usr/bin/env bash
# Installs what is missing, builds into BUILD_DIR (default build/) and makes the Debian package
# BUILD_DIR/tracetext_VERSION_amd64.deb with CPack.
# Usage: scripts/package-deb.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
scripts/setup.sh --package "$build"
(cd "$build" && cpack -G DEB >/dev/null)
version=$("$build/src/cli/tracetext-cli" --version)
echo "$build/tracetext_${version##* }_$(dpkg --print-architecture).deb"
