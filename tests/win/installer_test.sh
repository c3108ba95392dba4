#!/usr/bin/env bash
# The packages as a user gets them: the zip holds both programs and the readme; the installer,
# run silently without administrator rights, installs for this user with a Start-menu entry
# and ".rmd" opened with tracetext; the program starts from where it was installed, with a
# recording as it is opened from the shell; the uninstaller takes it all away again.
# Usage: installer_test.sh PREFIX BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
prefix=$1 build=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../ui/xsession.sh"
require wine makensis xdotool
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
begin_session
if [ -z "${DISPLAY:-}" ]; then start_display bare; fi

(cd "$build" && cpack >"$tmp/cpack.log" 2>&1) || { cat "$tmp/cpack.log"; exit 1; }
zip=$(ls "$build"/tracetext-*-win64.zip) installer=$(ls "$build"/tracetext-*-win64.exe)

echo "== the zip"
/usr/bin/python3 - "$zip" <<'PY'
import sys, zipfile
names = sorted(zipfile.ZipFile(sys.argv[1]).namelist())
assert names == ["README.txt", "tracetext-cli.exe", "tracetext.exe"], names
PY

echo "== install silently, for this user"
wine "$installer" /S
user=$(wine cmd /c 'echo %USERNAME%' 2>/dev/null | tr -d '\r')
home="$prefix/drive_c/users/$user"
dir="$home/AppData/Local/Programs/tracetext"
for f in tracetext.exe tracetext-cli.exe README.txt Uninstall.exe; do
  [ -f "$dir/$f" ] || { echo "missing: $f"; ls -la "$dir" || true; exit 1; }
done
menu="$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/tracetext/tracetext.lnk"
[ -f "$menu" ] || { echo "no Start-menu entry"; exit 1; }
query() { wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
[ "$(query 'HKCU\Software\Classes\.rmd')" = Vestrel.tracetext.rmd ] || { echo "no .rmd type"; exit 1; }
registered() {
  wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tracetext' >/dev/null 2>&1
}
registered || { echo "not in the list of installed programs"; exit 1; }
command=$(query 'HKCU\Software\Classes\Vestrel.tracetext.rmd\shell\open\command')
case "$command" in
  *'\Programs\tracetext\tracetext.exe" "%1"') ;;
  *) echo "open command: $command"; exit 1 ;;
esac

echo "== start the installed program as the shell opens a recording"
wine "$build/bench/tracetext-gen.exe" 1000 "Z:${tmp//\//\\}\\rec.rmd"
wine reg delete 'HKCU\Software\Vestrel\tracetext' /f >/dev/null 2>&1 || true
wine "$dir/tracetext.exe" "Z:${tmp//\//\\}\\rec.rmd" >/dev/null 2>&1 &
app_pid=$!
read -r wid _ < <(find_window '^tracetext$') || { echo "no window"; exit 1; }
xdotool mousemove --window "$wid" 150 60 key alt+F4
wait_ended "$app_pid" 100 || { echo "the program did not end: $ended_status"; exit 1; }
input=$(wine reg query 'HKCU\Software\Vestrel\tracetext' /v InputFile | tr -d '\r' |
  sed -n 's/^ *InputFile *REG_SZ *//p')
[ "$input" = "Z:${tmp//\//\\}\\rec.rmd" ] || { echo "InputFile: $input"; exit 1; }

echo "== uninstall"
wine "$dir/Uninstall.exe" /S
# The uninstaller runs from a copy of itself and returns at once: its last step, taking the
# program off the list of installed programs, shows that its work is done.
for _ in $(seq 300); do registered || break; sleep 0.1; done
! registered || { echo "still in the list of installed programs"; exit 1; }
[ ! -e "$dir" ] || { echo "still installed"; ls -la "$dir"; exit 1; }
[ ! -e "$menu" ] || { echo "the Start-menu entry stayed"; exit 1; }
[ -z "$(query 'HKCU\Software\Classes\.rmd')" ] || { echo "the .rmd type stayed"; exit 1; }
wine reg query 'HKCU\Software\Vestrel\tracetext' /v InputFile >/dev/null 2>&1 ||
  { echo "the user's settings went too"; exit 1; }
echo "ok"
