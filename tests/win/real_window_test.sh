#!/usr/bin/env bash
# The real tracetext.exe under Wine on a virtual display, its manifest read first, then driven as
# a user would: a name typed, "Convert !" clicked, the information box answered, the window
# closed; then a close during a conversion. Each time the program must end by itself with status 0, the output must be the
# converter's bytes (or a true prefix of them), and the registry must hold the window's choices.
# Usage: real_window_test.sh PREFIX TRACETEXT_EXE TRACETEXT_CLI_EXE TRACETEXT_GEN_EXE SHOT.png
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
prefix=$1 app=$2 cli=$3 gen=$4 shot=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../ui/xsession.sh"
require Xvfb xdotool wine xlib wrestool
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
begin_session
if [ -z "${DISPLAY:-}" ]; then start_display bare; fi

win() { # the Windows name of a file of ours
  printf 'Z:%s' "${1//\//\\}"
}
key='HKCU\Software\Vestrel\tracetext'
reg_value() { # NAME: the value's data as "wine reg query" shows it
  wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# Client point (X, Y) of the window at 96 dots per inch: Wine draws the frame itself.
click_client() { # WINDOW GEOMETRY X Y
  local w=${2%x*} h=${2#*x}
  local side=$(((w - 329) / 2))
  local top=$((h - 162 - side))
  xdotool mousemove --window "$1" $(($3 + side)) $(($4 + top)) click 1
}

echo "== the manifest, as an XML parser reads it"
# Per monitor where Windows knows it (the frame too from Windows 10 1703 on), system-aware before
# Windows 8.1.
wrestool -x --raw --type=24 "$app" | /usr/bin/python3 -c '
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.stdin.buffer.read())
def texts(year, name):
    tag = "{http://schemas.microsoft.com/SMI/%s/WindowsSettings}%s" % (year, name)
    return [e.text.strip() for e in root.iter(tag)]
seen = (texts("2005", "dpiAware"), texts("2016", "dpiAwareness"))
sys.exit(0 if seen == (["true/pm"], ["PerMonitorV2, PerMonitor"]) else "manifest: %r" % (seen,))
'

# The window's choices as a user left them last time, stored with Wine's own registry tool.
wine "$gen" --records --seed=11 400000 "$(win "$tmp/in.rmd")"
wine reg delete "$key" /f >/dev/null 2>&1 || true
for v in DecimalSeparator:1 ChannelSeparator:1 DataFormat:0 ExportSource:0 AutomaticOutputName:1; do
  wine reg add "$key" /v "${v%%:*}" /t REG_DWORD /d "${v#*:}" /f >/dev/null
done
wine reg add "$key" /v InputFile /t REG_SZ /d "" /f >/dev/null
wine reg add "$key" /v OutputFile /t REG_SZ /d "" /f >/dev/null

echo "== type a name, convert, answer the box, close"
wine "$app" >"$tmp/app.log" 2>&1 &
app_pid=$!
read -r wid geometry < <(find_window '^tracetext$') || { echo "no window"; exit 1; }
/usr/bin/python3 "$here/xshot.py" "$wid" "$shot"
# The input box has the focus; keys go to the window under the pointer.
xdotool mousemove --window "$wid" 150 60
xdotool type --delay 5 "$(win "$tmp/in.rmd")"
wine "$cli" -q -f samples -c a -s space -d . -o "$(win "$tmp/expected.txt")" "$(win "$tmp/in.rmd")"
click_client "$wid" "$geometry" 37 149
read -r box _ < <(find_window '^Information$') || { echo "no information box"; exit 1; }
# Said of a whole file: one copied while the box is up is already the converter's.
cmp "$tmp/in.txt" "$tmp/expected.txt" || { echo "incomplete while the box is up"; exit 1; }
xdotool mousemove --window "$box" 10 10 key Return
cmp "$tmp/in.txt" "$tmp/expected.txt" || { echo "the output differs from the converter's"; exit 1; }
xdotool mousemove --window "$wid" 150 60 key alt+F4
wait_ended "$app_pid" 100 || { echo "the program did not end: $ended_status"; exit 1; }
[ "$ended_status" = 0 ] || { echo "exit status $ended_status"; exit 1; }
[ "$(reg_value InputFile)" = "$(win "$tmp/in.rmd")" ] || { echo "InputFile: $(reg_value InputFile)"; exit 1; }
[ "$(reg_value OutputFile)" = "$(win "$tmp/in.txt")" ] || { echo "OutputFile: $(reg_value OutputFile)"; exit 1; }
for v in DecimalSeparator:0x1 ChannelSeparator:0x1 DataFormat:0x0 ExportSource:0x0 AutomaticOutputName:0x1; do
  [ "$(reg_value "${v%%:*}")" = "${v#*:}" ] || { echo "${v%%:*}: $(reg_value "${v%%:*}")"; exit 1; }
done

echo "== close during a conversion"
wine "$gen" --records --seed=3 64000000 "$(win "$tmp/long.rmd")"
wine reg add "$key" /v InputFile /t REG_SZ /d "$(win "$tmp/long.rmd")" /f >/dev/null
wine "$app" >"$tmp/app.log" 2>&1 &
app_pid=$!
read -r wid geometry < <(find_window '^tracetext$') || { echo "no window"; exit 1; }
click_client "$wid" "$geometry" 37 149
wait_size "$tmp/long.txt" 1000000 || { echo "the run did not start"; exit 1; }
xdotool mousemove --window "$wid" 150 60 key alt+F4
wait_ended "$app_pid" 100 || { echo "the program did not end: $ended_status"; exit 1; }
[ "$ended_status" = 0 ] || { echo "exit status $ended_status"; exit 1; }
wine "$cli" -q -f samples -c a -s space -d . -o "$(win "$tmp/whole.txt")" "$(win "$tmp/long.rmd")"
size=$(stat -c %s "$tmp/long.txt")
[ "$size" -lt "$(stat -c %s "$tmp/whole.txt")" ] || { echo "the run was not stopped"; exit 1; }
cmp -n "$size" "$tmp/long.txt" "$tmp/whole.txt" || { echo "not a prefix of the conversion"; exit 1; }
[ "$(reg_value OutputFile)" = "$(win "$tmp/long.txt")" ] || { echo "OutputFile: $(reg_value OutputFile)"; exit 1; }
echo "stopped after $size bytes; the program ended with status 0"
