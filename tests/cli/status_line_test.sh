#!/usr/bin/env bash
# The converter's status line on a real terminal, at 80 and at 40 columns: a batch of long names,
# wide ones and one with control characters, one input missing, leaves on the screen only its
# whole lines, the summary last, and the next prompt at the start of a clean line.
# Usage: status_line_test.sh BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
build=$(cd "$1" && pwd)
cli=$build/src/cli/tracetext-cli
gen=$build/bench/tracetext-gen
for program in "$cli" "$gen"; do
  [ -x "$program" ] || { echo "FAIL: $program is not built"; exit 1; }
done
# The test is the terminal: without tmux it fails rather than passing unseen.
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }

tmp=$(mktemp -d)
# A server of the test's own, on its own socket, with no configuration of the user's.
tm() { tmux -S "$tmp/socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$tmp"' EXIT
export LC_ALL=C.UTF-8
# Run from inside another tmux too.
unset TMUX

# 43 inputs, each drawn on the status line several times, under names longer than the line.
mkdir "$tmp/in"
"$gen" 1000000 "$tmp/sample.rmd"
names=()
for i in $(seq -w 1 36); do
  names+=("a-recording-of-the-long-afternoon-session-on-both-channels-$i.rmd")
done
for i in 1 2 3; do names+=("測定データ長時間記録午後セッション両チャンネル-$i.rmd"); done
names+=("🎵-a-recording-with-an-emoji-and-a-long-name-after-it-on-the-line.rmd")
names+=($'a-name-with-\e[2J-and-\a-in-it-that-is-long-enough-to-be-cut-as-well.rmd')
names+=($'\e[2J\a.rmd')
for name in "${names[@]}"; do ln "$tmp/sample.rmd" "$tmp/in/$name"; done
missing=$'missing-\e[2J\t-recording-with-a-long-name-that-is-not-there.rmd'
# The missing one among the first, so that the status line is drawn before its error and after.
args=("${names[@]:0:9}" "$missing" "${names[@]:9}")
printf '%s\0' "${args[@]}" >"$tmp/args"

# In the pane: waits until the pane is recorded, runs the batch, then shows a prompt.
cat >"$tmp/run.sh" <<'EOF'
socket=$1 cli=$2 dir=$3 width=$4
mapfile -d '' args <"$dir/../args"
cd "$dir"
tmux -S "$socket" wait-for go
echo "batch at $width columns"
status=0
"$cli" -j 8 -f samples -c a "${args[@]}" || status=$?
echo "$status" >"$dir/../status"
printf 'END$ '
tmux -S "$socket" wait-for -S done
exec sleep 600
EOF

fail() {
  echo "FAIL at $width columns: $1"
  echo "--- screen"
  printf '%s\n' "$screen"
  exit 1
}

for width in 80 40; do
  rm -f "$tmp/in"/*.txt "$tmp/raw" "$tmp/status"
  tm new-session -d -s "w$width" -x "$width" -y 30 \
    bash --norc --noprofile "$tmp/run.sh" "$tmp/socket" "$cli" "$tmp/in" "$width"
  # Everything the converter writes to the terminal, to look at each status line drawn.
  tm pipe-pane -t "w$width" -o "cat >'$tmp/raw'"
  tm wait-for -S go
  timeout 120 tmux -S "$tmp/socket" wait-for done || { screen=; fail "the batch did not end"; }
  # The prompt shows once the terminal has taken in all the converter wrote before it.
  screen=
  for _ in $(seq 100); do
    # Rows without their trailing blanks, and no blank rows after the last.
    screen=$(tm capture-pane -p -S - -E - -t "w$width" | sed 's/ *$//')
    [ "$(printf '%s\n' "$screen" | tail -n 1)" = 'END$' ] && break
    sleep 0.1
  done

  [ "$(cat "$tmp/status")" = 1 ] || fail "exit status $(cat "$tmp/status"), not 1"
  if printf '%s\n' "$screen" | grep -q done; then fail "a status line was left on the screen"; fi
  # Nothing but whole lines, each wrapped as the terminal wraps it, and the prompt on a line of
  # its own.
  expected=$( (
    echo "batch at $width columns"
    echo "tracetext-cli: Unable to open ${missing//[$'\e\t']/?} (No such file or directory)" |
      fold -w "$width"
    echo "tracetext-cli: 42 converted, 0 skipped, 1 failed" | fold -w "$width"
    echo 'END$'
  ) | sed 's/ *$//')
  if [ "$screen" != "$expected" ]; then
    echo "--- expected"
    printf '%s\n' "$expected"
    fail "the screen is not the batch's whole lines"
  fi

  # Each status line as drawn: between a carriage return and the erasing of the line's rest.
  tr '\r' '\n' <"$tmp/raw" | grep -a '^tracetext-cli: [0-9]*/43 done' | sed 's/\x1b\[K.*//' \
    >"$tmp/drawn" || true
  [ "$(wc -l <"$tmp/drawn")" -ge 40 ] || fail "the status line was drawn $(wc -l <"$tmp/drawn") times"
  longest=$(wc -L <"$tmp/drawn")
  [ "$longest" -lt "$width" ] || fail "a status line of $longest columns"
  grep -q '^tracetext-cli: 43/43 done$' "$tmp/drawn" || fail "the count never reached 43/43"
  grep -q '…' "$tmp/drawn" || fail "no name was cut"
  # The converter's only code is the one that erases the rest of the line.
  if grep -qaP '\x1b(?!\[K)|\x07|\t' "$tmp/raw"; then
    fail "a name's control characters reached the terminal"
  fi
  echo "$width columns: $(wc -l <"$tmp/drawn") status lines, the longest $longest columns"
  printf '%s\n' "$screen"
  tm kill-session -t "w$width"
done
