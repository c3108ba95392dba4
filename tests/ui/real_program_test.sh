#!/usr/bin/env bash
# The real program under Xvfb: type an input name, convert with real clicks, compare the
# bytes with the command-line converter's, close the window and see the program end with 0.
# Usage: real_program_test.sh TRACETEXT TRACETEXT_CLI TRACETEXT_GEN
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
app=$1 cli=$2 gen=$3
source "$(dirname "$0")/xsession.sh"
require Xvfb openbox xdotool wmctrl
begin_session
start_display
export XDG_CONFIG_HOME="$tmp/config" LC_ALL=C QT_QPA_PLATFORM=xcb
unset XDG_RUNTIME_DIR

# Records of every kind, several blocks long, in a folder whose name holds a dot.
mkdir "$tmp/my.data"
"$gen" --records --seed=7 300000 "$tmp/my.data/rec.rmd"
"$cli" -q -f samples -s space -o "$tmp/expected.txt" "$tmp/my.data/rec.rmd"

# A prepared store: samples of both channels, space-separated, automatic output name.
mkdir -p "$XDG_CONFIG_HOME/Vestrel"
store="$XDG_CONFIG_HOME/Vestrel/tracetext.reg"
printf '%s\r\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\SOFTWARE\Vestrel\tracetext]' \
  '"DecimalSeparator"=dword:00000001' '"ChannelSeparator"=dword:00000001' \
  '"DataFormat"=dword:00000000' '"ExportSource"=dword:00000002' '"InputFile"=""' \
  '"OutputFile"=""' '"AutomaticOutputName"=dword:00000001' >"$store"

"$app" 2>"$tmp/app.log" &
app_pid=$!
pids+=($app_pid)
if ! found=$(find_window '^tracetext$'); then
  echo "no window; the program is $(kill -0 "$app_pid" 2>/dev/null && echo running || echo gone)"
  cat "$tmp/app.log"
  xdotool search --name tracetext 2>&1 || true
  exit 1
fi
read -r wid geometry <<<"$found"
[ "$geometry" = "329x162" ] || { echo "window is $geometry, not 329x162"; exit 1; }

# Give the window manager the time to map and focus the window before real input arrives.
sleep 0.5
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.2; }
click 150 10                                   # the input box
xdotool type --delay 5 "$tmp/my.data/rec.rmd"
sleep 0.3
click 37 149                                   # "Convert !"
found=$(find_window '^Information$')
read -r box _ <<<"$found"
# The success is said of a whole file: one copied while the box is up is the final one.
cmp "$tmp/expected.txt" "$tmp/my.data/rec.txt" || { echo "incomplete while the box is up"; exit 1; }
xdotool windowactivate --sync "$box" key Return
sleep 0.3

cmp "$tmp/expected.txt" "$tmp/my.data/rec.txt" || { echo "window output differs"; exit 1; }

wmctrl -i -c "$wid"
wait_ended "$app_pid" 100 || true
[ "$ended_status" = 0 ] || { echo "after the close: $ended_status"; exit 1; }
# The store now holds the typed name and its automatic output name.
grep -qF "\"InputFile\"=\"$tmp/my.data/rec.rmd\"" "$store" || { cat "$store"; exit 1; }
grep -qF "\"OutputFile\"=\"$tmp/my.data/rec.txt\"" "$store" || { cat "$store"; exit 1; }
grep -qF '"DataFormat"=dword:00000000' "$store" || { cat "$store"; exit 1; }
echo "real program: window converted $(wc -c <"$tmp/expected.txt") bytes like the command line"

# A last block that cannot be written, here at the close, is a problem and never a success:
# lines shorter than one output block reach /dev/full only when the output is closed.
"$gen" --seed=3 2000 "$tmp/small.rmd"
printf '%s\r\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\SOFTWARE\Vestrel\tracetext]' \
  '"DecimalSeparator"=dword:00000001' '"ChannelSeparator"=dword:00000001' \
  '"DataFormat"=dword:00000000' '"ExportSource"=dword:00000002' \
  "\"InputFile\"=\"$tmp/small.rmd\"" '"OutputFile"="/dev/full"' \
  '"AutomaticOutputName"=dword:00000000' >"$store"
"$app" 2>"$tmp/app.log" &
app_pid=$!
pids+=($app_pid)
found=$(find_window '^tracetext$')
read -r wid _ <<<"$found"
sleep 0.5
xdotool windowactivate --sync "$wid" >/dev/null 2>&1 || true
click 37 149                                   # "Convert !"
found=$(find_window '^(Information|Error)$')
read -r box _ <<<"$found"
title=$(xdotool getwindowname "$box")
[ "$title" = Error ] || { echo "a failed close showed \"$title\" first"; exit 1; }
xdotool windowactivate --sync "$box" key Return
# Back to idle with no second box: the window can be closed and the program ends.
wmctrl -i -c "$wid"
wait_ended "$app_pid" 100 || true
[ "$ended_status" = 0 ] || { echo "after the failed close: $ended_status"; exit 1; }
if xdotool search --onlyvisible --name '^(Information|Error)$' >/dev/null 2>&1; then
  echo "another box followed the problem"
  exit 1
fi
echo "real program: a last write that fails shows only the problem box"
