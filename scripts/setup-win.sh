#!/usr/bin/env bash
# Installs what the Windows build needs (only the Debian packages missing) and cross-builds it
# with mingw-w64; its tests run under Wine.
# Usage: scripts/setup-win.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  make cmake googletest python3
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  wine64 wine fonts-wine nsis
  # The icon's sizes, scaled and packed; the tests read them back out of the programs.
  imagemagick icoutils
  # What Wine's X11 driver loads when it finds it (recommended, so not installed by default).
  libxrender1 libxrandr2 libxi6 libxcursor1 libxinerama1 libxcomposite1 libxfixes3 libxxf86vm1
  fonts-liberation
  xvfb xdotool python3-xlib
  # The console of the converter's Ctrl+C test.
  tmux
  # The viewer's server (Boost's headers), and its tests from Linux against it under Wine.
  libboost-dev python3-numpy chromium chromium-driver python3-selenium
)
source scripts/packages.sh
install_missing "${packages[@]}"

build="${1:-build-win}"
shift || true
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DTRACETEXT_BENCH=OFF "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" -- --no-print-directory >/dev/null
