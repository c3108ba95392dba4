#!/usr/bin/env bash
# Installs the Debian packages that building and running the programs need (only those
# missing), with --package also what the Debian package needs, with --tests also everything the
# test suite uses; then builds on every processor this process may use. It configures only when
# the build folder is new, packages were just installed, cmake arguments are given or the tests
# are asked for and not yet configured; otherwise the build itself sees what changed.
# Without --package or --tests only the window, the converter and the generator are built.
# Usage: scripts/setup.sh [--package | --tests] [BUILD_DIR] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

# Building and running the window and the converter.
build_packages=(
  g++ make cmake pkg-config
  qt6-base-dev fonts-liberation2
  # The viewer's HTTP server: Boost.Beast and Asio, header-only (the Windows build takes them too).
  libboost-dev
)
# The Debian package: the converter's manual page from its --help, and the package's tools.
package_packages=(
  help2man dpkg-dev file
)
# The test suite and its tools.
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang-format locales-all
  xvfb xdotool openbox wmctrl python3-xlib
  desktop-file-utils libxml2-utils shared-mime-info libglib2.0-bin
  clang-14 libclang-rt-14-dev strace util-linux time tmux acl
  python3-numpy python3-soundfile sox
  lintian man-db bash-completion
  librsvg2-bin chromium python3-pil
  # A C program built against the installed library (pkg-config comes with the build's).
  gcc
  # The viewer's page in a real browser.
  chromium-driver python3-selenium
  # Test tools: the csv output opened by a spreadsheet, the text by pandas, and read back.
  libreoffice-calc-nogui python3-openpyxl python3-pandas
  # The Python package's tests: pytest, a Dask cluster, the README's plot, a wheel in a venv.
  python3-pytest python3-dask python3-distributed python3-matplotlib python3-venv
)

mode=build
case "${1:-}" in
--package | --tests) mode=${1#--}; shift ;;
esac
packages=("${build_packages[@]}")
[ "$mode" = build ] || packages+=("${package_packages[@]}")
[ "$mode" != tests ] || packages+=("${test_packages[@]}")

source scripts/packages.sh
install_missing "${packages[@]}"

build="${1:-build}"
shift || true
args=("$@")
[ "$mode" != tests ] || args+=(-DTRACETEXT_TESTS=ON)
if [ ! -f "$build/CMakeCache.txt" ] || [ "$installed" = true ] || [ $# -gt 0 ] ||
  { [ "$mode" = tests ] && ! grep -qx 'TRACETEXT_TESTS:BOOL=ON' "$build/CMakeCache.txt"; }; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "${args[@]}"
fi
targets=()
[ "$mode" != build ] || targets=(--target programs)
cmake --build "$build" -j"$(nproc)" "${targets[@]}" -- --no-print-directory
