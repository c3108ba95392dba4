#!/usr/bin/env bash
# The packages as a user gets them. The zip holds both programs, stripped, each with its icon's
# sizes and its version strings, a readme with CR LF line ends, and the library for other
# programs: tracetext.dll with its version strings, its import library and header, which a C
# program cross-built against them runs with, its messages from tracetext.dll's own string
# table whatever the program's holds; the installer has a version of its own. Run silently without administrator rights, it installs for this user with a
# Start-menu folder of the window and the readme, its size in the list of programs, ".rmd"
# opened with tracetext and its folder added to a PATH of any length;
# the program starts from where it was installed, with a recording as it is opened from the
# shell; the uninstaller refuses while a program runs from there, silently or with a box, and
# then takes it all away again, the PATH whole without the entry. PATHs of other shapes keep
# their entries. Driven page by page, the installer takes another folder, leaves PATH alone
# when its option is cleared, and starts tracetext and shows the readme from its last page.
# The uninstaller checks again when Uninstall is clicked: a program started from the folder, or a
# file there held open, while its first page showed, keeps everything installed and is said, in
# a box that retries; a file that cannot be removed all the same keeps the uninstall entry, the
# association and the PATH entry for another try; so does a library file held open. The pages
# show our own picture, a description of each component (the library one of them, on by default
# and left out when cleared), and the list of programs the installed size. Where another program owns
# ".rmd", tracetext is only offered in Open with, and the uninstaller gives back what was there.
# Usage: installer_test.sh PREFIX BUILD_DIR WINDOW_TEXTS_EXE HOLD_FILE_EXE C_COMPILER RC_COMPILER
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
prefix=$1 build=$2 texts=$3 hold=$4 cc=$5 windres=$6
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../ui/xsession.sh"
require wine makensis xdotool wrestool icotool convert "$cc" "$windres"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
begin_session
if [ -z "${DISPLAY:-}" ]; then start_display bare; fi
# What the installer's last page starts is no child of the test's: it goes at the end, however
# the test ends, or it would hold the test's output open.
close_started() {
  local exe
  touch "$tmp/go" "$tmp/release"
  for exe in tracetext.exe tracetext-cli.exe tracetext-view.exe notepad.exe hold_file.exe Au_.exe; do
    wine taskkill /F /IM "$exe" >/dev/null 2>&1 || true
  done
}
trap 'close_started; stop_display; rm -rf "$tmp"' EXIT

(cd "$build" && cpack >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; exit 1; }
zip=$(ls "$build"/tracetext-*-win64.zip) installer=$(ls "$build"/tracetext-*-win64.exe)
version=${zip##*/tracetext-} version=${version%-win64.zip}

# What an executable says of itself (version_info.py), line NAME=VALUE by line.
expect_info() { # FILE NAME=VALUE...
  local info line
  info=$(/usr/bin/python3 "$here/version_info.py" "$1")
  for line in "${@:2}"; do
    grep -qxF "$line" <<<"$info" || { echo "${1##*/}: no $line in:"; echo "$info"; exit 1; }
  done
}
copyright="LegalCopyright=Copyright © 2026 Vestrel"

echo "== the zip"
/usr/bin/python3 - "$zip" "$tmp/zip" <<'PY'
import sys, zipfile
archive = zipfile.ZipFile(sys.argv[1])
names = sorted(name for name in archive.namelist() if not name.endswith("/"))
assert names == ["README.txt", "include/tracetext.h", "lib/libtracetext.dll.a", "tracetext-cli.exe",
                 "tracetext-view.exe", "tracetext.dll", "tracetext.exe"], names
archive.extractall(sys.argv[2])
readme = open(sys.argv[2] + "/README.txt", "rb").read()
lines = readme.split(b"\r\n")
assert len(lines) > 10 and lines[-1] == b"", "the readme does not end its lines with CR LF"
bare = [n for n, line in enumerate(lines, 1) if b"\r" in line or b"\n" in line]
assert not bare, f"lines {bare} of the readme do not end in CR LF"
PY
descriptions=("tracetext.exe|Roll mode data to text converter"
  "tracetext-cli.exe|Roll mode data to text converter, command line"
  "tracetext-view.exe|Roll mode data viewer")
for row in "${descriptions[@]}"; do
  exe=${row%%|*}
  expect_info "$tmp/zip/$exe" Symbols=0 "Fixed=$version.0" ProductName=tracetext CompanyName=Vestrel \
    "$copyright" "FileVersion=$version" "ProductVersion=$version" "FileDescription=${row#*|}" \
    "OriginalFilename=$exe"
  wrestool -x -t14 "$tmp/zip/$exe" >"$tmp/icon.ico"
  sizes=$(icotool -l "$tmp/icon.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\1 --bit-depth=32.*/\1/p' |
    paste -sd' ')
  [ "$sizes" = "16 24 32 48 256" ] || { echo "$exe: icon images"; icotool -l "$tmp/icon.ico"; exit 1; }
done
expect_info "$tmp/zip/tracetext.dll" Symbols=0 "Fixed=$version.0" ProductName=tracetext CompanyName=Vestrel \
  "$copyright" "FileVersion=$version" "ProductVersion=$version" \
  "FileDescription=Roll mode data library for other programs" OriginalFilename=tracetext.dll
expect_info "$installer" "Fixed=$version.0" ProductName=tracetext CompanyName=Vestrel "$copyright" \
  "FileVersion=$version" "ProductVersion=$version" "FileDescription=tracetext $version setup"

echo "== a C program built against the zip's library runs with its tracetext.dll"
# The program's own string table holds another text under the id of the message it checks.
id=$(sed -n 's/.*MsgUnableToOpen{\([0-9]*\),.*/\1/p' "$here/../../src/strings/strings.h")
[ -n "$id" ] || { echo "no MsgUnableToOpen in strings.h"; exit 1; }
printf 'STRINGTABLE\nBEGIN\n  %s "Another program'"'"'s text %%s"\nEND\n' "$id" >"$tmp/user.rc"
"$windres" "$tmp/user.rc" -O coff -o "$tmp/user.res"
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$tmp/zip/include" -o "$tmp/zip/library_user.exe" \
  "$here/../library_user/library_user.c" "$tmp/user.res" -L"$tmp/zip/lib" -ltracetext
(cd "$tmp" && wine "$build/bench/tracetext-gen.exe" --records --seed=7 60000 lib.rmd)
(cd "$tmp" && wine "$tmp/zip/tracetext-cli.exe" -q -f samples -c both -o lib.txt lib.rmd)
said=$(cd "$tmp" && wine "$tmp/zip/library_user.exe" lib.rmd lib-read.txt | tr -d '\r')
[ "$said" = "tracetext $version, $(wc -l <"$tmp/lib.txt") samples" ] || { echo "library_user.exe said: $said"; exit 1; }
cmp "$tmp/lib.txt" "$tmp/lib-read.txt" || { echo "library_user.exe read other samples"; exit 1; }
rm "$tmp/zip/library_user.exe"

user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
home="$prefix/drive_c/users/$user"
dir="$home/AppData/Local/Programs/tracetext"
windir="C:\\users\\$user\\AppData\\Local\\Programs\\tracetext"
menus="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/tracetext"
menu="$menus/tracetext.lnk"
query() { wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
entry() { # the uninstall entry's value $1
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tracetext' /v "$1" \
    2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z]* *//p"
}
registered() {
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tracetext' >/dev/null 2>&1
}
# The user's PATH as "TYPE VALUE", empty when there is none; set to a value, or to none.
user_path() {
  wine reg query 'HKCU\Environment' /v Path 2>/dev/null | tr -d '\r' |
    sed -n 's/^ *Path *\(REG_[A-Z_]*\) *\(.*\)$/\1 \2/p'
}
set_path() {
  if [ "$1" = none ]; then wine reg delete 'HKCU\Environment' /v Path /f >/dev/null 2>&1 || true
  else wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null; fi
}
# The uninstaller runs from a copy of itself and returns at once: its last step, taking the
# program off the list of installed programs, shows that its work is done.
uninstall() { # FOLDER (Unix)
  wine "$1/Uninstall.exe" /S
  for _ in $(seq 300); do registered || break; sleep 0.1; done
  ! registered || { echo "still in the list of installed programs"; exit 1; }
}

# A clean start: what a failed earlier run left goes.
other="$prefix/drive_c/other place/tracetext"
rm -rf "$dir" "$other" "$menus"
wine reg delete 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tracetext' /f >/dev/null 2>&1 || true
for key in .rmd Other.rmd; do wine reg delete "HKCU\\Software\\Classes\\$key" /f >/dev/null 2>&1 || true; done

echo "== install silently, for this user, with a PATH of 3,000 characters"
# Variables stay unexpanded; the value is longer than an NSIS string holds.
long=$(/usr/bin/python3 -c '
entries = ["%SystemRoot%\\system32", "%USERPROFILE%\\bin", "C:\\Program Files\\Tools"]
i = 0
while len(";".join(entries)) < 3000:
    entries.append("C:\\Tools\\folder-%04d" % i)
    i += 1
print(";".join(entries)[:2999] + "x")')
[ ${#long} = 3000 ] || { echo "the long PATH has ${#long} characters"; exit 1; }
set_path "$long"
# The library's component, on by default.
library_files=(tracetext.dll lib/libtracetext.dll.a include/tracetext.h)
wine "$installer" /S
for f in tracetext.exe tracetext-cli.exe tracetext-view.exe README.txt Uninstall.exe "${library_files[@]}"; do
  [ -f "$dir/$f" ] || { echo "missing: $f"; ls -la "$dir" || true; exit 1; }
done
for f in README.txt "${library_files[@]}"; do
  cmp "$dir/$f" "$tmp/zip/$f" || { echo "the installed $f differs from the zip's"; exit 1; }
done
[ "$(user_path)" = "REG_EXPAND_SZ $long;$windir" ] ||
  { echo "PATH after the install:"; user_path | tail -c 300; exit 1; }
# The Start-menu folder holds the window, the viewer and the readme, and nothing else; each shortcut names
# the installed file, in one of the encodings a link may hold.
shortcuts=$(cd "$menus" && ls | paste -sd'|')
[ "$shortcuts" = "tracetext readme.lnk|tracetext viewer.lnk|tracetext.lnk" ] ||
  { echo "Start menu: $shortcuts"; exit 1; }
for row in "tracetext.lnk|tracetext.exe" "tracetext readme.lnk|README.txt" \
  "tracetext viewer.lnk|tracetext-view.exe"; do
  target=$(printf '%s' "$windir\\${row#*|}" | tr '[:upper:]' '[:lower:]')
  /usr/bin/python3 - "$menus/${row%%|*}" "$target" <<'PY'
import sys
link, target = open(sys.argv[1], "rb").read().lower(), sys.argv[2]
assert target.encode() in link or target.encode("utf-16-le") in link, f"{sys.argv[1]} names another file"
PY
done
[ "$(query 'HKCU\Software\Classes\.rmd')" = Vestrel.tracetext.rmd ] || { echo "no .rmd type"; exit 1; }
uninstall_rows=(
  "DisplayName|tracetext"
  "DisplayVersion|$version"
  "Publisher|Vestrel"
  "InstallLocation|$windir"
  "UninstallString|\"$windir\\Uninstall.exe\""
  "QuietUninstallString|\"$windir\\Uninstall.exe\" /S"
  "DisplayIcon|$windir\\tracetext.exe,0"
)
for row in "${uninstall_rows[@]}"; do
  [ "$(entry "${row%%|*}")" = "${row#*|}" ] || { echo "${row%%|*}: $(entry "${row%%|*}")"; exit 1; }
done
# The size the list of programs shows: the installed files', in KiB rounded up.
size=$(wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tracetext' \
  /v EstimatedSize 2>/dev/null | tr -d '\r' | sed -n 's/^ *EstimatedSize *REG_DWORD *//p')
bytes=$(cd "$dir" && cat tracetext.exe tracetext-cli.exe tracetext-view.exe README.txt Uninstall.exe "${library_files[@]}" | wc -c)
[ "$((size))" = $(((bytes + 1023) / 1024)) ] || { echo "EstimatedSize $size for $bytes bytes"; exit 1; }
command=$(query 'HKCU\Software\Classes\Vestrel.tracetext.rmd\shell\open\command')
[ "$command" = "\"$windir\\tracetext.exe\" \"%1\"" ] || { echo "open command: $command"; exit 1; }
# The viewer: the second verb of the class, and an "Open with" entry of its own.
command=$(query 'HKCU\Software\Classes\Vestrel.tracetext.rmd\shell\view\command')
[ "$command" = "\"$windir\\tracetext-view.exe\" \"%1\"" ] || { echo "view command: $command"; exit 1; }
[ "$(query 'HKCU\Software\Classes\Vestrel.tracetext.rmd\shell\view')" = "Open with tracetext viewer" ] ||
  { echo "no verb named Open with tracetext viewer"; exit 1; }
command=$(query 'HKCU\Software\Classes\Vestrel.tracetext-view.rmd\shell\open\command')
[ "$command" = "\"$windir\\tracetext-view.exe\" \"%1\"" ] || { echo "viewer's open command: $command"; exit 1; }
wine reg query 'HKCU\Software\Classes\.rmd\OpenWithProgids' /v Vestrel.tracetext-view.rmd >/dev/null 2>&1 ||
  { echo "the viewer is not in Open with"; exit 1; }

echo "== start the installed program as the shell opens a recording"
wine "$build/bench/tracetext-gen.exe" 1000 "Z:${tmp//\//\\}\\rec.rmd"
wine reg delete 'HKCU\Software\Vestrel\tracetext' /f >/dev/null 2>&1 || true
wine "$dir/tracetext.exe" "Z:${tmp//\//\\}\\rec.rmd" >/dev/null 2>&1 &
app_pid=$!
read -r wid _ < <(find_window '^tracetext$') || { echo "no window"; exit 1; }

echo "== the uninstaller refuses while a program runs from the install folder"
# "_?=" runs it in place, so that its status is seen: 2 when it refused, with /S silently.
refuse_silently() { # WHAT
  local status=0
  wine "$dir/Uninstall.exe" /S "_?=$windir" || status=$?
  [ "$status" = 2 ] || { echo "$1: status $status"; exit 1; }
  registered && [ -f "$dir/tracetext.exe" ] && [ -f "$dir/tracetext-cli.exe" ] ||
    { echo "$1: uninstalled all the same"; ls -la "$dir"; exit 1; }
  [ "$(user_path)" = "REG_EXPAND_SZ $long;$windir" ] || { echo "$1: PATH changed"; exit 1; }
}
refuse_silently "the window"
# Without /S it says so in a box, and Cancel ends it as refused.
wine "$dir/Uninstall.exe" "_?=$windir" >/dev/null 2>&1 &
box_pid=$!
read -r box _ < <(find_window "^tracetext $version Uninstall") || { echo "no box"; exit 1; }
said=$(wine "$texts" "tracetext $version Uninstall" | tr -d '\r')
grep -qF "tracetext is running from $windir." <<<"$said" || { echo "the box said:"; echo "$said"; exit 1; }
xdotool mousemove --window "$box" 10 10 key Escape
wait_ended "$box_pid" 100 || { echo "the uninstaller did not end: $ended_status"; exit 1; }
[ "$ended_status" = 2 ] && registered || { echo "after the box: status $ended_status"; exit 1; }
xdotool mousemove --window "$wid" 150 60 key alt+F4
wait_ended "$app_pid" 100 || { echo "the program did not end: $ended_status"; exit 1; }
input=$(wine reg query 'HKCU\Software\Vestrel\tracetext' /v InputFile | tr -d '\r' |
  sed -n 's/^ *InputFile *REG_SZ *//p')
[ "$input" = "Z:${tmp//\//\\}\\rec.rmd" ] || { echo "InputFile: $input"; exit 1; }
# The converter in a console, reading a pipe that the test holds open: it runs once its
# temporary holds the first blocks.
wine "$build/bench/tracetext-gen.exe" 300000 "Z:${tmp//\//\\}\\feed.rmd"
mkfifo "$tmp/feed"
start_converter() {
  rm -f "$tmp/go"
  (cat "$tmp/feed.rmd"; for _ in $(seq 600); do [ -e "$tmp/go" ] && break; sleep 0.1; done) >"$tmp/feed" &
  feeder=$!
  (cd "$tmp" && wine "$dir/tracetext-cli.exe" -q -o out.txt - <"$tmp/feed") &
  cli_pid=$!
  for _ in $(seq 300); do [ -n "$(find "$tmp" -maxdepth 1 -name '.out.txt.tracetext-*')" ] && break; sleep 0.1; done
  [ -n "$(find "$tmp" -maxdepth 1 -name '.out.txt.tracetext-*')" ] || { echo "the converter did not start"; exit 1; }
}
stop_converter() {
  touch "$tmp/go"
  wait "$feeder" "$cli_pid"
}
start_converter
refuse_silently "the converter"
stop_converter

echo "== a program started while the uninstaller's first page shows: nothing removed, and said"
start_window() {
  wine "$dir/tracetext.exe" >/dev/null 2>&1 &
  app_pid=$!
  read -r wid _ < <(find_window '^tracetext$') || { echo "no window"; exit 1; }
}
# Closed as the system asks a program to close, since a box of the uninstaller may have the keys.
stop_window() {
  wine taskkill /IM tracetext.exe >/dev/null 2>&1
  wait_ended "$app_pid" 100 || { echo "the program did not end: $ended_status"; exit 1; }
}
# A file of the install folder (the readme unless named) held open by another program, as a
# viewer holds it, until the test lets it go.
start_holder() { # [NAME]
  local name=${1:-README.txt}
  rm -f "$tmp/release" "$tmp/held"
  (for _ in $(seq 600); do [ -e "$tmp/release" ] && break; sleep 0.1; done) |
    wine "$hold" read "$windir\\$name" >"$tmp/held" &
  holder=$!
  for _ in $(seq 300); do grep -q held "$tmp/held" 2>/dev/null && break; sleep 0.1; done
  grep -q held "$tmp/held" || { echo "$name was not held"; exit 1; }
}
stop_holder() {
  touch "$tmp/release"
  wait "$holder"
}
# Waits for the window whose title starts with TITLE to show the line given (a wizard's page,
# a box); its texts are then in page_text.
shows() { # TITLE LINE
  local seen
  for _ in $(seq 100); do
    seen=$(wine "$texts" "$1" 2>/dev/null | tr -d '\r' || true)
    grep -qxF "$2" <<<"$seen" && break
    sleep 0.1
  done
  grep -qxF "$2" <<<"$seen" || { echo "no \"$2\"; the window showed:"; echo "$seen"; exit 1; }
  page_text=$seen
}
# A window of the title other than the one given: the uninstaller's box has its title too.
other_window() { # TITLE ID
  local w
  for _ in $(seq 300); do
    for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null || true); do
      [ "$w" != "$2" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}
uninstaller="tracetext $version Uninstall"
# Starts the uninstaller as a user does and waits for its first page; in uninst its window.
open_uninstaller() {
  wine "$dir/Uninstall.exe" >/dev/null 2>&1 &
  read -r uninst _ < <(find_window "^$uninstaller") || { echo "no uninstaller"; exit 1; }
  shows "$uninstaller" "Remove tracetext $version from your computer."
}
# Presses KEY in the uninstaller's window ID, or its box, once its title bar was clicked.
press() { # ID KEY
  xdotool mousemove --window "$1" 40 8 click 1 key "$2"
}
# Clicks Uninstall where it is, since the program just started may have the keys, and waits for
# the box that says LINE; in box its window.
click_uninstall() { # LINE
  local at
  at=$(wine "$texts" "$uninstaller" "&Uninstall" | tr -d '\r') || { echo "no Uninstall button"; exit 1; }
  # shellcheck disable=SC2086 # "X Y"
  xdotool mousemove --window "$uninst" $at click 1
  box=$(other_window "^$uninstaller" "$uninst") || { echo "no box after the click"; exit 1; }
  shows "$uninstaller" "$1"
}
# Waits for a window to go.
gone() { # ID
  for _ in $(seq 100); do xdotool getwindowgeometry "$1" >/dev/null 2>&1 || return 0; sleep 0.1; done
  echo "window $1 stayed"
  exit 1
}
still_installed() { # WHAT
  local f
  for f in tracetext.exe tracetext-cli.exe tracetext-view.exe README.txt Uninstall.exe "${library_files[@]}"; do
    [ -f "$dir/$f" ] || { echo "$1: $f was removed"; exit 1; }
  done
  registered || { echo "$1: the uninstall entry went"; exit 1; }
  [ -f "$menus/tracetext.lnk" ] && [ -f "$menus/tracetext readme.lnk" ] || { echo "$1: shortcuts went"; exit 1; }
  [ "$(query 'HKCU\Software\Classes\.rmd')" = Vestrel.tracetext.rmd ] || { echo "$1: .rmd type went"; exit 1; }
  [ "$(user_path)" = "REG_EXPAND_SZ $long;$windir" ] || { echo "$1: PATH changed"; exit 1; }
}
# What is started after the first page | how it ends | what the box says.
started_late=(
  "window|tracetext is running from $windir."
  "converter|tracetext-cli is running from $windir."
  "holder|$windir\\README.txt is open in another program."
)
for row in "${started_late[@]}"; do
  what=${row%%|*}
  open_uninstaller
  "start_$what"
  click_uninstall "${row#*|}"
  # Cancel: the last page says that it is still installed, and why.
  press "$box" Escape
  shows "$uninstaller" "Uninstall Not Completed"
  grep -qxF "${row#*|} Nothing was removed." <<<"$page_text" &&
    grep -qxF "tracetext is still installed: see below why." <<<"$page_text" ||
    { echo "$what: the last page showed:"; echo "$page_text"; exit 1; }
  still_installed "$what"
  press "$uninst" Return
  gone "$uninst"
  still_installed "$what, closed"
  "stop_$what"
done

echo "== tracetext.dll held open by another program: the uninstaller refuses, silently"
start_holder tracetext.dll
refuse_silently "tracetext.dll held"
still_installed "tracetext.dll held"
stop_holder

echo "== uninstall: the program closed while the box shows, then Retry"
open_uninstaller
start_window
click_uninstall "tracetext is running from $windir."
stop_window
press "$box" Return
shows "$uninstaller" "Uninstallation Complete"
press "$uninst" Return
gone "$uninst"
[ ! -e "$dir" ] || { echo "still installed"; ls -la "$dir"; exit 1; }
[ ! -e "$menu" ] || { echo "the Start-menu entry stayed"; exit 1; }
[ -z "$(query 'HKCU\Software\Classes\.rmd')" ] || { echo "the .rmd type stayed"; exit 1; }
[ "$(user_path)" = "REG_EXPAND_SZ $long" ] || { echo "PATH after the uninstall:"; user_path | tail -c 300; exit 1; }
wine reg query 'HKCU\Software\Vestrel\tracetext' /v InputFile >/dev/null 2>&1 ||
  { echo "the user's settings went too"; exit 1; }

echo "== a file that cannot be removed all the same: the uninstall entry, .rmd and PATH stay"
# A folder where the readme was: no program holds it, and yet it cannot be deleted as a file.
wine "$installer" /S
rm "$dir/README.txt"
mkdir -p "$dir/README.txt/kept"
status=0
wine "$dir/Uninstall.exe" /S "_?=$windir" || status=$?
[ "$status" = 2 ] || { echo "status $status"; exit 1; }
registered && [ -f "$dir/Uninstall.exe" ] && [ -f "$menu" ] ||
  { echo "the uninstaller cannot be run again"; ls -la "$dir" "$menus" || true; exit 1; }
[ "$(query 'HKCU\Software\Classes\.rmd')" = Vestrel.tracetext.rmd ] || { echo "the .rmd type went"; exit 1; }
[ "$(user_path)" = "REG_EXPAND_SZ $long;$windir" ] || { echo "PATH changed"; exit 1; }
# Once it is gone, the uninstaller run again takes the rest.
rm -rf "$dir/README.txt"
uninstall "$dir"
[ ! -e "$dir" ] && [ ! -e "$menus" ] && [ "$(user_path)" = "REG_EXPAND_SZ $long" ] ||
  { echo "the second uninstall left:"; ls -la "$dir" || true; user_path | tail -c 300; exit 1; }

echo "== .rmd of another program: offered in Open with, still opened by that program"
classes='HKCU\Software\Classes'
openwith() { wine reg query "$classes\\.rmd\\OpenWithProgids" /v Vestrel.tracetext.rmd >/dev/null 2>&1; }
wine reg add "$classes\\.rmd" /ve /d Other.rmd /f >/dev/null
wine reg add "$classes\\Other.rmd\\shell\\open\\command" /ve /d 'notepad.exe "%1"' /f >/dev/null
wine "$installer" /S
[ "$(query "$classes\\.rmd")" = Other.rmd ] || { echo "the other program lost .rmd"; exit 1; }
openwith || { echo "tracetext is not in Open with"; exit 1; }
uninstall "$dir"
[ "$(query "$classes\\.rmd")" = Other.rmd ] || { echo "the uninstall took the other's .rmd"; exit 1; }
! openwith || { echo "Open with still names tracetext"; exit 1; }
[ -n "$(query "$classes\\Other.rmd\\shell\\open\\command")" ] || { echo "the other's class went"; exit 1; }
# A class that names no program any more owns nothing: tracetext takes .rmd and gives it back.
wine reg delete "$classes\\Other.rmd" /f >/dev/null
wine "$installer" /S
[ "$(query "$classes\\.rmd")" = Vestrel.tracetext.rmd ] || { echo "a dangling class kept .rmd"; exit 1; }
uninstall "$dir"
[ "$(query "$classes\\.rmd")" = Other.rmd ] || { echo "what was there came not back"; exit 1; }
wine reg delete "$classes\\.rmd" /f >/dev/null

echo "== PATHs of other shapes"
# Before the install | after it | after the uninstall; DIR is the install folder, UPPER the
# same in capitals: an entry the user made is theirs and stays.
upper=$(tr '[:lower:]' '[:upper:]' <<<"$windir")
paths=(
  "none|REG_EXPAND_SZ DIR|"
  "C:\\a;|REG_EXPAND_SZ C:\\a;DIR|REG_EXPAND_SZ C:\\a"
  "C:\\a;UPPER;C:\\b|REG_EXPAND_SZ C:\\a;UPPER;C:\\b|REG_EXPAND_SZ C:\\a;UPPER;C:\\b"
  "UPPER|REG_EXPAND_SZ UPPER|REG_EXPAND_SZ UPPER"
)
fill() { local s=${1//DIR/$windir}; printf '%s' "${s//UPPER/$upper}"; }
for row in "${paths[@]}"; do
  IFS='|' read -r before installed removed <<<"$row"
  set_path "$(fill "$before")"
  wine "$installer" /S
  [ "$(user_path)" = "$(fill "$installed")" ] || { echo "$before, installed: $(user_path)"; exit 1; }
  uninstall "$dir"
  [ "$(user_path)" = "$(fill "$removed")" ] || { echo "$before, uninstalled: $(user_path)"; exit 1; }
done

echo "== the pages, driven by keys: our picture, the components described, another folder, PATH"
echo "   left alone, Run and Show readme"
# Wine's prefix has the text files' class but, unlike Windows, no ".txt" that names it.
wine reg add 'HKCR\.txt' /ve /d txtfile /f >/dev/null
set_path 'C:\kept'
wine "$installer" >/dev/null 2>&1 &
setup_pid=$!
read -r setup _ < <(find_window "^tracetext $version Setup") || { echo "no installer window"; exit 1; }
# Waits for the page that shows the line given (and any more given), then types the keys.
page() { # LINE KEYS...
  shows "tracetext $version Setup" "$1"
  shift
  xdotool mousemove --window "$setup" 250 150 key "$@"
}
# The page shown shows the picture made from the icon, pixel for pixel, where it says it does.
our_picture() { # PAGE
  local place x y w h
  place=$(grep -x '\[picture [0-9]*,[0-9]* [0-9]*x[0-9]*\]' <<<"$page_text") ||
    { echo "$1: no picture in:"; echo "$page_text"; exit 1; }
  read -r x y w h < <(tr ',x[]' '   ' <<<"${place#\[picture }")
  [ "${w}x$h" = 164x314 ] || { echo "$1: the picture is ${w}x$h"; exit 1; }
  /usr/bin/python3 "$here/xshot.py" "$setup" "$tmp/page.png"
  convert "$tmp/page.png" -crop "${w}x$h+$x+$y" +repage -depth 8 "rgb:$tmp/shown.rgb"
  convert "$build/tracetext-wizard.bmp" -depth 8 "rgb:$tmp/ours.rgb"
  cmp -s "$tmp/shown.rgb" "$tmp/ours.rgb" || { echo "$1: the picture shown is not ours"; exit 1; }
}
shows "tracetext $version Setup" "Welcome to tracetext $version Setup"
our_picture "the first page"
page "Welcome to tracetext $version Setup" Return
page "Read me" Return
grep -qF "tracetext-cli.exe is the same conversion" <<<"$page_text" || { echo "no readme shown"; exit 1; }
# The list's first entry has the focus: down to the PATH option, cleared.
# Each component, selected, is described.
page "Choose Components" Down
shows "tracetext $version Setup" "tracetext.dll, which opens recordings in place for programs of your own, C or any language that calls C, with its header include\tracetext.h and import library lib\libtracetext.dll.a."
page "Choose Components" Down
shows "tracetext $version Setup" "Adds the install folder to your PATH, so that tracetext-cli runs by its name in any new console and programs find tracetext.dll."
page "Choose Components" Up Up
shows "tracetext $version Setup" "The window, tracetext.exe, the command-line converter, tracetext-cli.exe, and the viewer, tracetext-view.exe, with the readme, a Start-menu folder and .rmd files opened with tracetext (and with the viewer by its own verb)."
# The library and the PATH option cleared.
page "Choose Components" Down space Down space Return
page "Choose Install Location" End shift+Home
xdotool type --delay 5 'C:\other place\tracetext'
xdotool key Return
shows "tracetext $version Setup" "Completing tracetext $version Setup"
our_picture "the last page"
page "Completing tracetext $version Setup" Return
grep -qxF "[x] Run tracetext" <<<"$page_text" && grep -qxF "[x] Show readme" <<<"$page_text" ||
  { echo "the last page's boxes:"; echo "$page_text"; exit 1; }
wait_ended "$setup_pid" 100 || { echo "the installer did not end: $ended_status"; exit 1; }
[ "$ended_status" = 0 ] || { echo "installer status $ended_status"; exit 1; }
for f in tracetext.exe tracetext-cli.exe tracetext-view.exe README.txt Uninstall.exe; do
  [ -f "$other/$f" ] || { echo "missing in the folder chosen: $f"; exit 1; }
done
for f in "${library_files[@]}" lib include; do
  [ ! -e "$other/$f" ] || { echo "the library's component cleared, and yet $f installed"; exit 1; }
done
[ ! -e "$dir" ] || { echo "installed in the default folder too"; exit 1; }
[ "$(user_path)" = 'REG_EXPAND_SZ C:\kept' ] || { echo "PATH with the option cleared: $(user_path)"; exit 1; }
read -r started _ < <(find_window '^tracetext$') || { echo "tracetext was not started"; exit 1; }
read -r readme _ < <(find_window '^README.txt') || { echo "the readme was not shown"; exit 1; }
# Each closed as a user closes it, the keys going to the window whose title bar was clicked,
# so that nothing runs from the folder when it goes.
for w in "$started" "$readme"; do
  # A window may be gone already: closing the readme can end a program that shares its process.
  xdotool mousemove --window "$w" 40 8 click 1 key alt+F4 2>/dev/null || true
  for _ in $(seq 100); do
    xdotool getwindowgeometry "$w" >/dev/null 2>&1 || break
    sleep 0.1
  done
done
# On a busy machine a key can go astray: what is still open is ended, since the test is about
# the pages, and nothing may run from the folder when it is uninstalled.
close_started
for w in "$started" "$readme"; do
  for _ in $(seq 100); do
    xdotool getwindowgeometry "$w" >/dev/null 2>&1 || break
    sleep 0.1
  done
  ! xdotool getwindowgeometry "$w" >/dev/null 2>&1 || { echo "window $w stayed"; exit 1; }
done
uninstall "$other"
[ ! -e "$other" ] && [ "$(user_path)" = 'REG_EXPAND_SZ C:\kept' ] ||
  { echo "after the uninstall: $(user_path)"; ls -la "$other" || true; exit 1; }
set_path none
echo "ok"
