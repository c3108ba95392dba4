#!/usr/bin/env bash
# What `cmake --install` puts in place: the programs, and a desktop file and MIME package that
# the desktop's own tools accept, so that a file manager opens ".rmd" recordings with tracetext.
# Usage: install_test.sh BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
build=$1
for tool in desktop-file-validate xmllint update-mime-database gio; do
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
for f in bin/tracetext bin/tracetext-cli bin/tracetext-view share/applications/tracetext.desktop \
  share/applications/tracetext.viewer.desktop \
  share/pixmaps/tracetext.xpm share/mime/packages/tracetext.xml; do
  [ -e "$tmp/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done

desktop="$share/applications/tracetext.desktop"
# Hints count as failures too: the entry must be clean.
out=$(desktop-file-validate "$desktop" 2>&1) || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "$out"; exit 1; }
grep -qx 'Exec=tracetext %f' "$desktop" || { echo "Exec does not pass the file"; exit 1; }
grep -qx 'MimeType=application/x-roll-mode-data;' "$desktop" || { echo "no MIME type"; exit 1; }
# The viewer's entry: as clean, for the same type, out of the menus (it needs a file).
viewer="$share/applications/tracetext.viewer.desktop"
out=$(desktop-file-validate "$viewer" 2>&1) || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "$out"; exit 1; }
grep -qx 'Exec=tracetext-view %f' "$viewer" || { echo "the viewer's Exec does not pass the file"; exit 1; }
grep -qx 'MimeType=application/x-roll-mode-data;' "$viewer" || { echo "no MIME type for the viewer"; exit 1; }
grep -qx 'NoDisplay=true' "$viewer" || { echo "the viewer is in the menus"; exit 1; }

xmllint --noout "$share/mime/packages/tracetext.xml"
# The database built from the package maps the glob to the type the desktop file names.
# (in the desktop's search path, or the tool warns that nothing will find it).
XDG_DATA_DIRS="$share" update-mime-database "$share/mime" 2>"$tmp/mime.log" || { cat "$tmp/mime.log"; exit 1; }
[ ! -s "$tmp/mime.log" ] || { cat "$tmp/mime.log"; exit 1; }
grep -qx '50:application/x-roll-mode-data:\*\.rmd:cs' "$share/mime/globs2" ||
  { echo "no case-sensitive glob for .rmd"; cat "$share/mime/globs2"; exit 1; }
# The type a desktop gives files by that database and the system's: a recording in lower case
# only, so that R Markdown's "notes.Rmd" (and "REC.RMD") are left to others.
mkdir "$tmp/files"
printf '\0\0\6\0\2\0' >"$tmp/files/rec.rmd"
cp "$tmp/files/rec.rmd" "$tmp/files/REC.RMD"
printf -- '---\ntitle: Notes\n---\n\nSome *text*.\n' >"$tmp/files/notes.Rmd"
type_of() {
  XDG_DATA_HOME="$share" XDG_DATA_DIRS=/usr/share gio info -a standard::content-type \
    "$tmp/files/$1" | sed -n 's/^ *standard::content-type: //p'
}
[ "$(type_of rec.rmd)" = application/x-roll-mode-data ] || { echo "rec.rmd: $(type_of rec.rmd)"; exit 1; }
for name in notes.Rmd REC.RMD; do
  [ "$(type_of "$name")" != application/x-roll-mode-data ] || { echo "$name is claimed"; exit 1; }
done
echo "install: programs, a clean desktop entry and the .rmd type, in lower case only"
