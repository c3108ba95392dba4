#!/usr/bin/env bash
# The Debian package as a user gets it: made by CPack, clean for lintian, installed with dpkg on
# this machine, both programs run from /usr/bin, the manual pages and the completion found
# where man and bash look, the desktop caches updated by their triggers, and every file gone
# again after dpkg -r. The package is removed whatever the outcome.
# Usage: package_test.sh BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
build=$(cd "$1" && pwd)
cli_built="$build/src/cli/tracetext-cli"
gen="$build/bench/tracetext-gen"
completions=/usr/share/bash-completion/completions
source "$(dirname "$0")/ui/xsession.sh"

fail() { echo "$*" >&2; exit 1; }
# A missing tool fails the test: the set-up installs every one of them.
for tool in cpack dpkg dpkg-deb dpkg-query dpkg-shlibdeps file lintian man gzip tmux Xvfb openbox \
  xdotool wmctrl update-mime-database update-desktop-database; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
[ -r /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed"
[ "$(id -u)" -eq 0 ] || fail "installing the package needs root"
# Never replace what someone installed on this machine.
if [ "$(dpkg-query -W -f='${db:Status-Status}' tracetext 2>/dev/null)" = installed ]; then
  fail "a tracetext package is installed already; remove it first (dpkg -r tracetext)"
fi
for f in /usr/bin/tracetext /usr/bin/tracetext-cli; do
  [ ! -e "$f" ] || fail "$f exists already"
done

begin_session
installed=false
terminal="tracetext-package-$$"
cleanup() {
  if $installed; then dpkg -r tracetext >/dev/null 2>&1 || echo "dpkg -r tracetext failed" >&2; fi
  tmux -L "$terminal" kill-server 2>/dev/null || true
  stop_display
  rm -rf "$tmp"
}
trap cleanup EXIT

version=$("$cli_built" --version)
version=${version##* }
deb_name="tracetext_${version}_$(dpkg --print-architecture).deb"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb="$tmp/pkg/$deb_name"
[ -f "$deb" ] || { ls "$tmp/pkg"; fail "no $deb_name"; }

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

lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1 ||
  { cat "$tmp/lintian.log"; fail "lintian reports errors or warnings"; }
grep -E '^[EW]:' "$tmp/lintian.log" && fail "lintian reports errors or warnings"

dpkg -i "$deb" >"$tmp/dpkg.log" 2>&1 || { installed=true; cat "$tmp/dpkg.log"; fail "dpkg -i failed"; }
installed=true
[ "$(dpkg-query -W -f='${db:Status-Status}' tracetext)" = installed ] || fail "not installed"

# The converter from /usr/bin writes what the built one writes.
export LC_ALL=C
"$gen" --records --seed=3 200000 "$tmp/rec.rmd"
"$cli_built" -q -o "$tmp/expected.txt" "$tmp/rec.rmd"
/usr/bin/tracetext-cli -q -o "$tmp/installed.txt" "$tmp/rec.rmd"
cmp "$tmp/expected.txt" "$tmp/installed.txt" || fail "the installed converter writes other bytes"
[ "$(/usr/bin/tracetext-cli --version)" = "tracetext-cli $version" ] || fail "wrong version"
[ "$(/usr/bin/tracetext-view --version)" = "tracetext-view $version" ] || fail "the viewer's version"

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

dpkg -r tracetext >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -r failed"; }
installed=false
# Without conffiles, dpkg forgets the package altogether.
status=$(dpkg-query -W -f='${db:Status-Status}' tracetext 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg -r left it $status"
while read -r f; do
  [[ $f == */ ]] && continue
  [ ! -e "$f" ] || fail "$f stays after dpkg -r"
done <"$tmp/contents"
[ ! -e /usr/share/doc/tracetext ] || fail "/usr/share/doc/tracetext stays after dpkg -r"
! grep -q 'x-roll-mode-data' /usr/share/mime/globs || fail "the MIME cache still knows .rmd"
! grep -q 'tracetext.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "the desktop cache still names tracetext"
echo "package: $deb_name, lintian clean, installed, both programs, pages and completion, removed"
