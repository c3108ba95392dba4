#!/usr/bin/env bash
# What `cmake --install` puts in place: the programs, and a desktop file and MIME package that
# the desktop's own tools accept, so that a file manager opens ".rmd" recordings with tracetext.
# Usage: install_test.sh BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
build=$1
for tool in desktop-file-validate xmllint update-mime-database; do
  command -v "$tool" >/dev/null && continue
  # Under CI=true a missing tool fails: there the set-up installs every one.
  [ "${CI:-}" = true ] && { echo "FAIL: $tool is missing, and CI installs it"; exit 1; }
  echo "SKIP: $tool is not installed"
  exit 77
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
share="$tmp/usr/share"
for f in bin/tracetext bin/tracetext-cli share/applications/tracetext.desktop \
  share/pixmaps/tracetext.xpm share/mime/packages/tracetext.xml; do
  [ -e "$tmp/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done

desktop="$share/applications/tracetext.desktop"
# Hints count as failures too: the entry must be clean.
out=$(desktop-file-validate "$desktop" 2>&1) || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "$out"; exit 1; }
grep -qx 'Exec=tracetext %f' "$desktop" || { echo "Exec does not pass the file"; exit 1; }
grep -qx 'MimeType=application/x-roll-mode-data;' "$desktop" || { echo "no MIME type"; exit 1; }

xmllint --noout "$share/mime/packages/tracetext.xml"
# The database built from the package maps the glob to the type the desktop file names.
# (in the desktop's search path, or the tool warns that nothing will find it).
XDG_DATA_DIRS="$share" update-mime-database "$share/mime" 2>"$tmp/mime.log" || { cat "$tmp/mime.log"; exit 1; }
[ ! -s "$tmp/mime.log" ] || { cat "$tmp/mime.log"; exit 1; }
grep -qx '50:application/x-roll-mode-data:\*\.rmd' "$share/mime/globs2" ||
  { echo "no glob for .rmd"; cat "$share/mime/globs2"; exit 1; }
grep -q '<comment>Roll mode data</comment>' "$share/mime/application/x-roll-mode-data.xml" ||
  { echo "no comment for the type"; exit 1; }
echo "install: programs, a clean desktop entry and the .rmd type"
