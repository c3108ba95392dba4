# Helpers for tests of the real program on a virtual display; sourced by the test scripts.
# They expect $tmp (a scratch folder) and append the processes they start to pids.

# Starts Xvfb, and a window manager unless "bare" is given; exports DISPLAY.
start_display() {
  # -noreset: without a window manager the last client leaving would reset the server just as
  # the next program connects.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$tmp/display" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$tmp/display")"
  if [ "${1:-}" != bare ]; then
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    # A window mapped while the window manager is still starting can stay unmapped.
    for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
  fi
}

# The window named by the pattern, once it is mapped at its size: "ID WIDTHxHEIGHT". The list
# is read whole, since cutting it short could kill xdotool with SIGPIPE.
find_window() {
  local w g
  for _ in $(seq 300); do
    for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null || true); do
      g=$(xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: //p' || true)
      if [ -n "$g" ] && [ "$g" != "1x1" ]; then echo "$w $g"; return 0; fi
    done
    sleep 0.1
  done
  return 1
}

# Waits up to $2 tenths of a second for process $1, a child of this shell, to end; sets
# ended_status to its exit status, or to "still running".
wait_ended() {
  for _ in $(seq "$2"); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$1" 2>/dev/null; then ended_status="still running"; return 1; fi
  ended_status=0
  wait "$1" || ended_status=$?
}

# Waits until file $1 holds more than $2 bytes.
wait_size() {
  for _ in $(seq 1500); do
    [ "$(stat -c %s "$1" 2>/dev/null || echo 0)" -gt "$2" ] && return 0
    sleep 0.02
  done
  return 1
}

# Ends the display and whatever start_display started.
stop_display() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}

# Skips the test (status 77) unless every tool named is there; "xlib" stands for python3-xlib.
# Under CI=true a missing tool fails the test: there the set-up installs every one.
missing_tool() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 is missing, and CI installs it"
    exit 1
  fi
  echo "SKIP: $1 is missing"
  exit 77
}
require() {
  local tool
  for tool in "$@"; do
    if [ "$tool" = xlib ]; then
      /usr/bin/python3 -c 'import Xlib' 2>/dev/null || missing_tool python3-xlib
    else
      command -v "$tool" >/dev/null || missing_tool "$tool"
    fi
  done
}

# Sets tmp to a scratch folder; it goes, with whatever start_display started, when the test ends.
begin_session() {
  tmp=$(mktemp -d)
  pids=()
  trap 'stop_display; rm -rf "$tmp"' EXIT
}
