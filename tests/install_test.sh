#!/usr/bin/env bash
# What `cmake --install` puts in place: the programs, and a desktop file and MIME package that
# the desktop's own tools accept, so that a file manager opens ".rmd" recordings with tracetext;
# and the library for other programs in the architecture's folder, exporting the header's
# functions and nothing else, which a C program finds through pkg-config and through CMake's
# find_package wherever it was installed, and reads a recording with.
# Usage: install_test.sh BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
build=$1
for tool in desktop-file-validate xmllint update-mime-database gio cc pkg-config readelf ldd; do
  command -v "$tool" >/dev/null && continue
  # Under CI=true a missing tool fails: there the set-up installs every one.
  [ "${CI:-}" = true ] && { echo "FAIL: $tool is missing, and CI installs it"; exit 1; }
  echo "SKIP: $tool is not installed"
  exit 77
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$(dirname "$0")/library_user/build_and_run.sh"

cmake --install "$build" --prefix "$tmp/usr" >/dev/null
share="$tmp/usr/share"
for f in bin/tracetext bin/tracetext-cli bin/tracetext-view share/applications/tracetext.desktop \
  share/applications/tracetext.viewer.desktop \
  share/pixmaps/tracetext.xpm share/mime/packages/tracetext.xml; do
  [ -e "$tmp/usr/$f" ] || { echo "not installed: $f"; exit 1; }
done

libdir="$tmp/usr/lib/$(cc -print-multiarch)"
for f in "$libdir/libtracetext.so.1" "$libdir/libtracetext.so" "$tmp/usr/include/tracetext.h" \
  "$libdir/pkgconfig/tracetext.pc" "$libdir/cmake/tracetext/tracetextConfig.cmake" \
  "$libdir/cmake/tracetext/tracetextConfigVersion.cmake"; do
  [ -e "$f" ] || { echo "not installed: ${f#"$tmp/"}"; exit 1; }
done
readelf -d "$libdir/libtracetext.so.1" | grep -qF 'Library soname: [libtracetext.so.1]' ||
  { echo "libtracetext.so.1 has another SONAME"; readelf -d "$libdir/libtracetext.so.1"; exit 1; }
# The library exports what the header declares, under the version of its SONAME, and no more.
declared=$(grep -E '^TT_API ' "$tmp/usr/include/tracetext.h" | grep -oE '\btt_[a-z0-9_]+\(' | tr -d '(' |
  sed 's/$/@@TRACETEXT_1/' | sort)
exported=$(readelf --dyn-syms --wide "$libdir/libtracetext.so.1" |
  awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $7 != "UND" && $8 != "TRACETEXT_1" { print $8 }' | sort)
[ -n "$declared" ] && [ "$exported" = "$declared" ] ||
  { echo "exported:"; echo "$exported"; echo "declared:"; echo "$declared"; exit 1; }
# A sanitized library runs in programs built with the sanitizers' runtime.
if grep -qx 'TRACETEXT_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
  export CFLAGS="-fsanitize=address,undefined"
fi
"$build/bench/tracetext-gen" --records --seed=5 60000 "$tmp/rec.rmd"
"$build/src/cli/tracetext-cli" -q -f samples -c both -o "$tmp/expected.txt" "$tmp/rec.rmd"
PKG_CONFIG_PATH="$libdir/pkgconfig" CMAKE_PREFIX_PATH="$tmp/usr" LD_LIBRARY_PATH="$libdir" \
  library_users "$tmp/users" "$tmp/rec.rmd" "$tmp/expected.txt" \
  "$("$build/src/cli/tracetext-cli" --version | sed 's/.* //')" "$libdir"
# The pkg-config file names the prefix installed to.
[ "$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --variable=prefix tracetext)" = "$tmp/usr" ] ||
  { echo "tracetext.pc names another prefix"; cat "$libdir/pkgconfig/tracetext.pc"; exit 1; }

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
echo "install: programs, a clean desktop entry and the .rmd type, in lower case only, and the" \
  "library, built against through pkg-config and find_package"
