#!/usr/bin/env bash
# The window's command line, which is checked before any window opens: with no display at all,
# a wrong command line must still give its usage and status 2, not a toolkit failure.
# Usage: arguments_test.sh TRACETEXT
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
app=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$tmp/config"

# matches FILE PATTERN: an empty PATTERN asks for an empty file.
matches() {
  if [ -z "$2" ]; then [ ! -s "$1" ]; else grep -qE "$2" "$1"; fi
}

# check STATUS STDOUT_PATTERN STDERR_PATTERN ARGS...
check() {
  local expected=$1 out_pattern=$2 err_pattern=$3
  shift 3
  local status=0
  "$app" "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
  [ "$status" -eq "$expected" ] || { echo "tracetext $*: status $status"; cat "$tmp/err"; exit 1; }
  matches "$tmp/out" "$out_pattern" || { echo "tracetext $*: stdout"; cat "$tmp/out"; exit 1; }
  matches "$tmp/err" "$err_pattern" || { echo "tracetext $*: stderr"; cat "$tmp/err"; exit 1; }
  if [ "$expected" -eq 2 ]; then
    [ "$(wc -l <"$tmp/err")" -eq 1 ] || { echo "tracetext $*: usage not one line"; exit 1; }
  fi
}
check 2 '' "^tracetext: more than one FILE; Usage: tracetext \[FILE\]$" a.rmd b.rmd
check 2 '' "^tracetext: unknown option '--bogus'; Usage: tracetext \[FILE\]$" --bogus
check 2 '' "unknown option '-x'" -x a.rmd
check 2 '' 'more than one FILE' -- a.rmd -b.rmd
check 0 '^Usage: tracetext \[FILE\]$' '' --help
check 0 '^Usage: tracetext \[FILE\]$' '' -h
check 0 '^tracetext [0-9]+\.[0-9]+\.[0-9]+$' '' --version
check 0 '^tracetext [0-9]+' '' -V
# Nothing was stored by the refused starts.
[ ! -e "$XDG_CONFIG_HOME" ] || { echo "a refused start touched the store"; exit 1; }
echo "command line: usage errors, help and version before any window"
