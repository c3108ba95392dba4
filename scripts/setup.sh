#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing) and builds it.
# Usage: scripts/setup.sh [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ make cmake pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-format locales-all
  qt6-base-dev fonts-liberation2
  xvfb xdotool openbox wmctrl python3-xlib
  desktop-file-utils libxml2-utils shared-mime-info
  clang-14 libclang-rt-14-dev strace util-linux time tmux acl
  python3-numpy python3-soundfile sox
  help2man dpkg-dev file lintian man-db bash-completion
  librsvg2-bin chromium python3-pil
  # Test tools: the csv output opened by a spreadsheet, the text by pandas, and read back.
  libreoffice-calc-nogui python3-openpyxl python3-pandas
)

source scripts/packages.sh
install_missing "${packages[@]}"

build="${1:-build}"
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j2 -- --no-print-directory >/dev/null
