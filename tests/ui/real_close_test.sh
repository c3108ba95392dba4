#!/usr/bin/env bash
# Every way out of the real program under Xvfb: a close request while idle, during a
# conversion, and twice in a row during one; with a window manager and without. Each time the
# program must end by itself with status 0, the store must hold the window's choices, and the
# output must be a true prefix of the whole conversion.
# Usage: real_close_test.sh TRACETEXT TRACETEXT_CLI TRACETEXT_GEN
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
app=$1 cli=$2 gen=$3
here=$(dirname "$0")
source "$here/xsession.sh"
require Xvfb openbox xdotool wmctrl xlib
begin_session
export LC_ALL=C QT_QPA_PLATFORM=xcb
unset XDG_RUNTIME_DIR

# Long enough that a run is still going when the close arrives: about 400 MB of text.
"$gen" --records --seed=3 64000000 "$tmp/long.rmd"

# Sends the close request(s) the way the session has: the window manager, or by hand.
close_window() { # WINDOW COUNT
  if [ "$session" = wm ]; then
    for _ in $(seq "$2"); do wmctrl -i -c "$1" || true; done
  else
    /usr/bin/python3 "$here/xclose.py" "$1" "$2"
  fi
}

# One start of the program with "$tmp/long.rmd" as its FILE, a store of non-default choices,
# and, when RUN is yes, a click on "Convert !" and the close once the output grows.
check_way_out() { # NAME RUN REQUESTS
  local name="$1 ($session)" run=$2 requests=$3
  export XDG_CONFIG_HOME="$tmp/config-$session-$run-$requests"
  local store="$XDG_CONFIG_HOME/Vestrel/tracetext.reg"
  mkdir -p "$XDG_CONFIG_HOME/Vestrel"
  printf '%s\r\n' 'REGEDIT4' '' '[HKEY_CURRENT_USER\SOFTWARE\Vestrel\tracetext]' \
    '"DecimalSeparator"=dword:00000000' '"ChannelSeparator"=dword:00000001' \
    '"DataFormat"=dword:00000001' '"ExportSource"=dword:00000002' \
    '"InputFile"="/remembered.rmd"' '"OutputFile"=""' '"AutomaticOutputName"=dword:00000001' \
    >"$store"
  rm -f "$tmp/long.txt"

  "$app" "$tmp/long.rmd" 2>"$tmp/app.log" &
  local app_pid=$! found wid
  found=$(find_window '^tracetext$') || { echo "$name: no window"; cat "$tmp/app.log"; exit 1; }
  read -r wid _ <<<"$found"
  if [ "$run" = yes ]; then
    xdotool mousemove --window "$wid" 37 149 click 1
    wait_size "$tmp/long.txt" 1000000 || { echo "$name: the run did not start"; exit 1; }
  fi
  close_window "$wid" "$requests"
  wait_ended "$app_pid" 100 || true
  if [ "$ended_status" != 0 ]; then
    echo "$name: after the close the program is $ended_status"
    kill "$app_pid" 2>/dev/null || true
    exit 1
  fi

  # The store holds the file asked for, its automatic output name and the loaded choices.
  for line in "\"InputFile\"=\"$tmp/long.rmd\"" "\"OutputFile\"=\"$tmp/long.txt\"" \
    '"DecimalSeparator"=dword:00000000' '"ChannelSeparator"=dword:00000001' \
    '"DataFormat"=dword:00000001' '"AutomaticOutputName"=dword:00000001'; do
    grep -qF "$line" "$store" || { echo "$name: store lacks $line"; cat "$store"; exit 1; }
  done
  if [ "$run" = yes ]; then
    # What was written is kept, it is exactly the beginning of the whole conversion, and the
    # conversion has more to come: the run was stopped, not finished.
    local size
    size=$(stat -c %s "$tmp/long.txt")
    cmp <("$cli" -q -d , -s space -o - "$tmp/long.rmd" | head -c "$size") "$tmp/long.txt" ||
      { echo "$name: the output is not a prefix of the conversion"; exit 1; }
    [ "$("$cli" -q -d , -s space -o - "$tmp/long.rmd" | head -c "$((size + 1))" | wc -c)" \
      -gt "$size" ] || { echo "$name: the run was not stopped"; exit 1; }
    echo "$name: ended with 0, kept $size bytes"
  else
    [ ! -e "$tmp/long.txt" ] || { echo "$name: an output appeared"; exit 1; }
    echo "$name: ended with 0"
  fi
}

for session in wm bare; do
  if [ "$session" = wm ]; then start_display; else start_display bare; fi
  check_way_out "close while idle" no 1
  check_way_out "close during a run" yes 1
  check_way_out "two closes during a run" yes 2
  [ "$session" = wm ] && stop_display
done

# A store as users keep it: a link into their dotfiles, to a file exported by the registry
# editor (UTF-16 with a byte-order mark), with a value line that cannot be read, beside a
# temporary that a killed save left behind.
export XDG_CONFIG_HOME="$tmp/config-kept"
mkdir -p "$XDG_CONFIG_HOME/Vestrel" "$tmp/dotfiles"
{
  printf '\xff\xfe'
  printf '%s\r\n' 'Windows Registry Editor Version 5.00' '' \
    '[HKEY_CURRENT_USER\SOFTWARE\Vestrel\tracetext]' '"DataFormat"=dword:zz' \
    '"Other"="kept"' | iconv -f UTF-8 -t UTF-16LE
} >"$tmp/dotfiles/tracetext.reg"
ln -s ../../dotfiles/tracetext.reg "$XDG_CONFIG_HOME/Vestrel/tracetext.reg"
echo left >"$tmp/dotfiles/tracetext.reg.k1LLed"
"$app" "$tmp/März.rmd" 2>"$tmp/app.log" &
app_pid=$!
found=$(find_window '^tracetext$') || { echo "kept store: no window"; exit 1; }
read -r wid _ <<<"$found"
/usr/bin/python3 "$here/xclose.py" "$wid" 1
wait_ended "$app_pid" 50 || true
[ "$ended_status" = 0 ] || { echo "kept store: the program is $ended_status"; exit 1; }
[ -L "$XDG_CONFIG_HOME/Vestrel/tracetext.reg" ] || { echo "the link was replaced"; exit 1; }
[ ! -e "$tmp/dotfiles/tracetext.reg.k1LLed" ] || { echo "the leftover is still there"; exit 1; }
[ "$(head -c 2 "$tmp/dotfiles/tracetext.reg" | od -An -tx1 | tr -d ' ')" = fffe ] ||
  { echo "the store lost its byte-order mark"; exit 1; }
saved=$(tail -c +3 "$tmp/dotfiles/tracetext.reg" | iconv -f UTF-16LE -t UTF-8)
for line in 'Windows Registry Editor Version 5.00' '"Other"="kept"' \
  '"DataFormat"=dword:00000001' "\"InputFile\"=\"$tmp/März.rmd\"" \
  "\"OutputFile\"=\"$tmp/März.txt\""; do
  grep -qxF "$line"$'\r' <<<"$saved" || { echo "kept store lacks $line"; echo "$saved"; exit 1; }
done
[ "$(grep -c DataFormat <<<"$saved")" -eq 1 ] || { echo "DataFormat twice"; exit 1; }
echo "kept store: saved through the link in its own format, the leftover removed"
