#!/usr/bin/env bash
# The Debian packages as a user gets them: made by CPack, each clean for lintian, installed with
# dpkg on this machine, both programs run from /usr/bin, the manual pages and the completion
# found where man and bash look, the desktop caches updated by their triggers; the library in
# Debian's layout, a runtime package (the SONAME's file and link, its shlibs, symbols and
# ldconfig trigger) and a development package (the link to build with, the header, tracetext.pc
# and the CMake package), which a C program is built against through pkg-config and through
# find_package and runs with; and every file gone again after dpkg -r. The packages are removed
# whatever the outcome.
# Usage: package_test.sh BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
build=$(cd "$1" && pwd)
cli_built="$build/src/cli/tracetext-cli"
gen="$build/bench/tracetext-gen"
completions=/usr/share/bash-completion/completions
source "$(dirname "$0")/ui/xsession.sh"
source "$(dirname "$0")/library_user/build_and_run.sh"

fail() { echo "$*" >&2; exit 1; }
# A missing tool fails the test: the set-up installs every one of them.
for tool in cpack dpkg dpkg-deb dpkg-query dpkg-shlibdeps dpkg-gensymbols dpkg-architecture file \
  lintian man gzip tmux Xvfb openbox xdotool wmctrl update-mime-database update-desktop-database \
  cc pkg-config cmake readelf ldd ldconfig; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
[ -r /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed"
[ "$(id -u)" -eq 0 ] || fail "installing the package needs root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
packages=(tracetext libtracetext1 libtracetext-dev)
# Never replace what someone installed on this machine.
for package in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ]; then
    fail "a $package package is installed already; remove it first (dpkg -r $package)"
  fi
done
for f in /usr/bin/tracetext /usr/bin/tracetext-cli /usr/include/tracetext.h "$libdir"/libtracetext.so* \
  {/usr/local,/usr}/lib/{,"$multiarch"/}{pkgconfig/tracetext.pc,cmake/tracetext}; do
  [ ! -e "$f" ] || fail "$f exists already"
done

begin_session
installed=false
terminal="tracetext-package-$$"
cleanup() {
  if $installed; then
    dpkg -r "${packages[@]}" >/dev/null 2>&1 || echo "dpkg -r ${packages[*]} failed" >&2
  fi
  tmux -L "$terminal" kill-server 2>/dev/null || true
  stop_display
  rm -rf "$tmp"
}
trap cleanup EXIT

version=$("$cli_built" --version)
version=${version##* }
arch=$(dpkg --print-architecture)
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack failed"; }
debs=()
for package in "${packages[@]}"; do debs+=("$tmp/pkg/${package}_${version}_$arch.deb"); done
made=$(cd "$tmp/pkg" && ls ./*.deb | sed 's|^\./||' | grep -v '^python3-tracetext_' | sort | paste -sd' ')
[ "$made" = "$(printf '%s\n' "${debs[@]##*/}" | sort | paste -sd' ')" ] || fail "cpack made: $made"
deb="${debs[0]}" lib_deb="${debs[1]}" dev_deb="${debs[2]}"

# What it holds: the files named, no cache of the desktop's tools and no maintainer script
# (the triggers of shared-mime-info and desktop-file-utils update the caches).
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/contents"
for f in /usr/bin/tracetext /usr/bin/tracetext-cli /usr/bin/tracetext-view \
  /usr/share/applications/tracetext.desktop /usr/share/applications/tracetext.viewer.desktop \
  /usr/share/pixmaps/tracetext.xpm /usr/share/mime/packages/tracetext.xml \
  /usr/share/man/man1/tracetext.1.gz /usr/share/man/man1/tracetext-cli.1.gz \
  /usr/share/man/man1/tracetext-view.1.gz \
  $completions/tracetext-cli /usr/share/doc/tracetext/copyright \
  /usr/share/doc/tracetext/changelog.gz; do
  grep -qxF "$f" "$tmp/contents" || fail "the package lacks $f"
done
if grep -E '^/usr/share/mime/.+[^/]$' "$tmp/contents" | grep -vxF /usr/share/mime/packages/tracetext.xml ||
  grep -F mimeinfo.cache "$tmp/contents"; then
  fail "the package ships a cache"
fi
# The programs hold the engine themselves: the library is the other packages'.
! grep -E '^/usr/(lib|include)/.*[^/]$' "$tmp/contents" || fail "the programs' package ships library files"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||; /^$/d' | sort >"$tmp/control"
[ "$(tr '\n' ' ' <"$tmp/control")" = "control md5sums " ] ||
  { cat "$tmp/control"; fail "control members other than control and md5sums"; }
# The dependencies come from the libraries the programs link.
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6widgets6 libstdc++6; do
  grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
# Each compressed file as Debian wants it: gzip -9 (XFL 2), no name, no time stamp.
mkdir "$tmp/root"
dpkg-deb -x "$deb" "$tmp/root"
for f in usr/share/man/man1/tracetext.1.gz usr/share/man/man1/tracetext-cli.1.gz \
  usr/share/man/man1/tracetext-view.1.gz usr/share/doc/tracetext/changelog.gz; do
  header=$(od -An -tx1 -N10 "$tmp/root/$f" | tr -d ' \n')
  [[ $header == 1f8b0800000000000203 ]] || fail "$f: gzip header $header, not gzip -9n's"
done
for f in usr/bin/tracetext usr/bin/tracetext-cli usr/bin/tracetext-view; do
  file -b "$tmp/root/$f" | grep -q ', stripped' || fail "$f is not stripped"
done

# The library's packages: each file where Debian puts it, their control members and relations,
# the library stripped with its SONAME, and a symbols file that lists exactly what it exports.
# (The Targets file of the CMake package is named after the build's configuration.)
lib_files=(
  "$libdir/libtracetext.so.1 -> libtracetext.so.$version"
  "$libdir/libtracetext.so.$version"
  /usr/share/doc/libtracetext1/changelog.gz
  /usr/share/doc/libtracetext1/copyright
)
dev_files=(
  /usr/include/tracetext.h
  "$libdir/cmake/tracetext/tracetextConfig.cmake"
  "$libdir/cmake/tracetext/tracetextConfigVersion.cmake"
  "$libdir/cmake/tracetext/tracetextTargets-CONFIG.cmake"
  "$libdir/cmake/tracetext/tracetextTargets.cmake"
  "$libdir/libtracetext.so -> libtracetext.so.1"
  "$libdir/pkgconfig/tracetext.pc"
  /usr/share/doc/libtracetext-dev/changelog.gz
  /usr/share/doc/libtracetext-dev/copyright
)
# The files of a package, one a line as "NAME" or "NAME -> TARGET", sorted.
files_of() {
  dpkg-deb -c "$1" | grep -v '^d' | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' |
    sed 's|^\./|/|; s|tracetextTargets-[a-z]*\.cmake|tracetextTargets-CONFIG.cmake|' | sort
}
expect_files() { # DEB FILES...
  local got want
  got=$(files_of "$1")
  want=$(printf '%s\n' "${@:2}" | sort)
  [ "$got" = "$want" ] || { diff <(echo "$want") <(echo "$got") || true; fail "${1##*/} holds other files"; }
}
expect_files "$lib_deb" "${lib_files[@]}"
expect_files "$dev_deb" "${dev_files[@]}"
members() { dpkg-deb --ctrl-tarfile "$1" | tar -t | sed 's|^\./||; /^$/d' | sort | paste -sd' '; }
# No maintainer script: the trigger has ldconfig run once dpkg is done.
[ "$(members "$lib_deb")" = "control md5sums shlibs symbols triggers" ] ||
  fail "libtracetext1's control members: $(members "$lib_deb")"
[ "$(members "$dev_deb")" = "control md5sums" ] || fail "libtracetext-dev's control members: $(members "$dev_deb")"
mkdir "$tmp/lib" "$tmp/lib/control"
dpkg-deb -x "$lib_deb" "$tmp/lib"
dpkg-deb -e "$lib_deb" "$tmp/lib/control"
[ "$(cat "$tmp/lib/control/shlibs")" = "libtracetext 1 libtracetext1 (>= $version)" ] ||
  { cat "$tmp/lib/control/shlibs"; fail "libtracetext1's shlibs file"; }
grep -qx 'activate-noawait ldconfig' "$tmp/lib/control/triggers" || fail "libtracetext1 lacks the ldconfig trigger"
library="$tmp/lib$libdir/libtracetext.so.$version"
file -b "$library" | grep -q ', stripped' || fail "the library is not stripped"
readelf -d "$library" | grep -qF 'Library soname: [libtracetext.so.1]' || fail "the library's SONAME"
# Debian's own check, as a package build makes it: a symbol gained or lost fails.
(cd "$tmp" && dpkg-gensymbols -plibtracetext1 -v"$version" -e"$library" -I"$tmp/lib/control/symbols" \
  -O"$tmp/symbols" -c4 >"$tmp/symbols.log" 2>&1) ||
  { cat "$tmp/symbols.log"; fail "the symbols file is not the library's"; }
grep -q '^ tt_open@TRACETEXT_1 ' "$tmp/lib/control/symbols" || fail "the symbols file lacks tt_open"
for row in "$lib_deb|libs|libc6 libstdc++6" "$dev_deb|libdevel|libtracetext1"; do
  IFS='|' read -r d section wanted <<<"$row"
  [ "$(dpkg-deb -f "$d" Section)" = "$section" ] || fail "${d##*/}: section $(dpkg-deb -f "$d" Section)"
  [ "$(dpkg-deb -f "$d" Source)" = tracetext ] || fail "${d##*/}: source $(dpkg-deb -f "$d" Source)"
  depends=$(dpkg-deb -f "$d" Depends)
  for dependency in $wanted; do
    grep -q "\b$dependency\b" <<<"$depends" || fail "${d##*/}: Depends lacks $dependency: $depends"
  done
done
[ "$(dpkg-deb -f "$dev_deb" Depends)" = "libtracetext1 (= $version)" ] ||
  fail "libtracetext-dev depends on $(dpkg-deb -f "$dev_deb" Depends)"

for d in "${debs[@]}"; do
  lintian --fail-on error,warning --tag-display-limit 0 "$d" >"$tmp/lintian.log" 2>&1 ||
    { cat "$tmp/lintian.log"; fail "lintian reports errors or warnings for ${d##*/}"; }
  grep -E '^[EW]:' "$tmp/lintian.log" && fail "lintian reports errors or warnings for ${d##*/}"
done

dpkg -i "${debs[@]}" >"$tmp/dpkg.log" 2>&1 || { installed=true; cat "$tmp/dpkg.log"; fail "dpkg -i failed"; }
installed=true
for package in "${packages[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$package")" = installed ] || fail "$package is not installed"
done

# The converter from /usr/bin writes what the built one writes.
export LC_ALL=C
"$gen" --records --seed=3 200000 "$tmp/rec.rmd"
"$cli_built" -q -o "$tmp/expected.txt" "$tmp/rec.rmd"
/usr/bin/tracetext-cli -q -o "$tmp/installed.txt" "$tmp/rec.rmd"
cmp "$tmp/expected.txt" "$tmp/installed.txt" || fail "the installed converter writes other bytes"
[ "$(/usr/bin/tracetext-cli --version)" = "tracetext-cli $version" ] || fail "wrong version"
[ "$(/usr/bin/tracetext-view --version)" = "tracetext-view $version" ] || fail "the viewer's version"

# The library from the packages: in the linker's cache by the trigger, and a C program built
# against it as its users build, through pkg-config and through find_package, reads the samples
# the converter writes; dpkg-shlibdeps takes the symbols file for a package of that program.
cached=$(ldconfig -p | awk '$1 == "libtracetext.so.1" { print $NF }')
[ -n "$cached" ] && [ "$cached" -ef "$libdir/libtracetext.so.1" ] ||
  fail "the linker's cache has libtracetext.so.1 at \"$cached\""
[ "$(pkg-config --variable=prefix tracetext)" = /usr ] ||
  fail "tracetext.pc names $(pkg-config --variable=prefix tracetext)"
"$cli_built" -q -f samples -c both -o "$tmp/samples.txt" "$tmp/rec.rmd"
(
  unset PKG_CONFIG_PATH CMAKE_PREFIX_PATH LD_LIBRARY_PATH
  library_users "$tmp/users" "$tmp/rec.rmd" "$tmp/samples.txt" "$version" "$libdir"
)
mkdir "$tmp/users/debian"
touch "$tmp/users/debian/control"
shlibdeps=$(cd "$tmp/users" && dpkg-shlibdeps -O by-pkg-config 2>/dev/null)
grep -qF "libtracetext1 (>= $version)" <<<"$shlibdeps" || fail "dpkg-shlibdeps: $shlibdeps"

# The pages are where man looks, and render without a warning.
for page in tracetext tracetext-cli tracetext-view; do
  where=$(man -w "$page") || fail "man -w $page finds nothing"
  [ "$where" = "/usr/share/man/man1/$page.1.gz" ] || fail "man -w $page: $where"
  MANWIDTH=100 MANPAGER=cat man --warnings "$page" >"$tmp/$page.txt" 2>"$tmp/man.log"
  [ ! -s "$tmp/man.log" ] || { cat "$tmp/man.log"; fail "warnings rendering $page(1)"; }
done
grep -q -- '--format=samples|mv' "$tmp/tracetext-cli.txt" || fail "tracetext-cli(1) lacks --format"
grep -q 'tracetext \[FILE\]' "$tmp/tracetext.txt" || fail "tracetext(1) lacks its synopsis"

# What the completion offers, one per line, sorted, for the command line given, completed at its
# end: loaded the way bash-completion loads it, by the command's name.
offers() {
  local line="tracetext-cli $1"
  (
    cd "$tmp/files"
    COMP_LINE=$line bash --norc --noprofile -c '
      source /usr/share/bash-completion/bash_completion
      # Outside a real completion the builtin refuses to run: its options are printed instead.
      compopt() { echo "compopt $*"; }
      __load_completion tracetext-cli || { echo "no completion loaded"; exit 1; }
      spec=$(complete -p tracetext-cli)
      fn=${spec#*-F }
      fn=${fn%% *}
      # The words as readline splits them, "=" being a word of its own.
      read -ra COMP_WORDS <<<"${COMP_LINE//=/ = }"
      [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      COMP_POINT=${#COMP_LINE}
      "$fn" tracetext-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}"' | sed '/^$/d' | sort
  )
}
expect_offers() { # LINE EXPECTED...
  local got want
  got=$(offers "$1" | tr '\n' ' ')
  want=$(printf '%s\n' "${@:2}" | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "completion of \"$1\": offers \"$got\", not \"$want\""
}
mkdir -p "$tmp/files/sub"
touch "$tmp/files/a.rmd" "$tmp/files/B.RMD" "$tmp/files/notes.txt"
# An option that takes a value is completed with its "=" and no space after it.
expect_offers '--for' --format= 'compopt -o nospace'
expect_offers '--head' --header
expect_offers '--format=m' mv
expect_offers '-f ' mv samples
expect_offers '-c ' a b both
expect_offers '--separator s' semicolon space
expect_offers '-d ' , . locale
expect_offers '--type ' csv npy svg text wav
expect_offers '--info=j' json
expect_offers '--info ' B.RMD a.rmd sub 'compopt -o filenames'
expect_offers '-t w' wav
expect_offers '-q ' B.RMD a.rmd sub 'compopt -o filenames'
expect_offers '-o no' notes.txt 'compopt -o filenames'
# Every long option of the program is offered, and every value offered is one it takes.
all=$(offers '--' | grep -v '^compopt ')
for option in $(/usr/bin/tracetext-cli --help | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
  grep -qxE -- "$option=?" <<<"$all" || fail "the completion does not offer $option"
done
for option in --format --channel --separator --decimal --type --info; do
  /usr/bin/tracetext-cli --help | grep -qE -- "$option\[?=" || continue
  for value in $(offers "$option=" | grep -v '^compopt '); do
    /usr/bin/tracetext-cli "$option=$value" --version >/dev/null 2>&1 ||
      fail "tracetext-cli refuses $option=$value, which the completion offers"
  done
done

# And as a person meets it: Tab pressed in bash in a terminal, after "--for" and then after "m".
tmux -L "$terminal" -f /dev/null new-session -d -x 100 -y 10 \
  "env -i HOME=$tmp TERM=screen PATH=/usr/bin:/bin bash --norc --noprofile"
tmux -L "$terminal" send-keys "PS1='\$ '; source /usr/share/bash-completion/bash_completion" Enter
tmux -L "$terminal" send-keys 'clear' Enter 'tracetext-cli --for' Tab m Tab
for _ in $(seq 100); do
  screen=$(tmux -L "$terminal" capture-pane -p)
  grep -q 'tracetext-cli --format=mv$' <<<"$screen" && break
  sleep 0.05
done
grep -q '^\$ tracetext-cli --format=mv$' <<<"$screen" || { echo "$screen"; fail "Tab in bash: no --format=mv"; }
tmux -L "$terminal" kill-server

# The triggers put the .rmd type and its program into the desktop's caches.
grep -qx 'application/x-roll-mode-data:\*\.rmd' /usr/share/mime/globs ||
  fail "the MIME cache does not know .rmd"
# The window first, which opens recordings; the viewer beside it, as "Open with tracetext viewer".
grep -qx 'application/x-roll-mode-data=tracetext.desktop;tracetext.viewer.desktop;' \
  /usr/share/applications/mimeinfo.cache ||
  fail "the desktop cache does not open .rmd with tracetext, and offer the viewer"

# The window from /usr/bin: mapped, with the file asked for, and ended by a close with 0.
start_display
export XDG_CONFIG_HOME="$tmp/config" QT_QPA_PLATFORM=xcb
unset XDG_RUNTIME_DIR
/usr/bin/tracetext "$tmp/rec.rmd" 2>"$tmp/app.log" &
app_pid=$!
pids+=($app_pid)
found=$(find_window '^tracetext$') || { cat "$tmp/app.log"; fail "no window"; }
read -r wid _ <<<"$found"
wmctrl -i -c "$wid"
wait_ended "$app_pid" 100 || true
[ "$ended_status" = 0 ] || { cat "$tmp/app.log"; fail "the window ended with $ended_status"; }
grep -qF "\"InputFile\"=\"$tmp/rec.rmd\"" "$XDG_CONFIG_HOME/Vestrel/tracetext.reg" ||
  fail "the window did not take the file named"

dpkg -r "${packages[@]}" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -r failed"; }
installed=false
# Without conffiles, dpkg forgets the packages altogether.
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg -r left $package $status"
  [ ! -e "/usr/share/doc/$package" ] || fail "/usr/share/doc/$package stays after dpkg -r"
done
while read -r f; do
  [[ $f == */ ]] && continue
  [ ! -e "$f" ] || fail "$f stays after dpkg -r"
done < <(cat "$tmp/contents"; for d in "$lib_deb" "$dev_deb"; do files_of "$d" | sed 's/ -> .*//'; done)
[ ! -e "$libdir/cmake/tracetext" ] || fail "$libdir/cmake/tracetext stays after dpkg -r"
! ldconfig -p | grep -q libtracetext || fail "the linker's cache still names libtracetext"
! grep -q 'x-roll-mode-data' /usr/share/mime/globs || fail "the MIME cache still knows .rmd"
! grep -q 'tracetext.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "the desktop cache still names tracetext"
echo "packages: ${debs[*]##*/}, lintian clean, installed, both programs, pages and completion," \
  "the library built against and run, removed"
