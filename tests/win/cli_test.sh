#!/usr/bin/env bash
# tracetext-cli.exe under Wine against the Linux build's converter: the same bytes for the same
# generated file and options; names in any script; an output that is the input refused.
# Usage: cli_test.sh PREFIX TRACETEXT_CLI_EXE TRACETEXT_GEN_EXE [LINUX_TRACETEXT_CLI]
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
prefix=$1 cli=$2 gen=$3 host=${4:-}
command -v wine >/dev/null || { echo "SKIP: wine is not installed"; exit 77; }
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
win() { printf 'Z:%s' "${1//\//\\}"; }

wine "$gen" --records --seed=7 300000 "$(win "$tmp/rec.rmd")"
wine "$gen" --seed=8 100000 "$(win "$tmp/data.rmd")"

if [ -n "$host" ] && [ -x "$host" ]; then
  echo "== the Linux converter's bytes, option by option"
  options=(
    ""
    "-f samples"
    "-c a"
    "-c b -s space"
    "-d ,"
    "-d . -s semicolon"
    "--header --index"
    "--rate=44100 --header"
    "-f samples -c both -s comma --index --rate=2.5M"
  )
  for input in rec data; do
    for o in "${options[@]}"; do
      # shellcheck disable=SC2086
      "$host" -q $o -o "$tmp/linux.txt" "$tmp/$input.rmd"
      # shellcheck disable=SC2086
      wine "$cli" -q $o -o "$(win "$tmp/windows.txt")" "$(win "$tmp/$input.rmd")"
      cmp "$tmp/linux.txt" "$tmp/windows.txt" || { echo "differs: $input $o"; exit 1; }
    done
  done
  # A batch on two threads: each worker computes its millivolts as the main thread does.
  "$host" -q -d , "$tmp/rec.rmd" "$tmp/data.rmd"
  mv "$tmp/rec.txt" "$tmp/rec.linux" && mv "$tmp/data.txt" "$tmp/data.linux"
  wine "$cli" -q -j 2 -d , "$(win "$tmp/rec.rmd")" "$(win "$tmp/data.rmd")"
  cmp "$tmp/rec.txt" "$tmp/rec.linux" && cmp "$tmp/data.txt" "$tmp/data.linux"
  rm "$tmp/rec.txt" "$tmp/data.txt"
  "$host" -q --split=1000 --header -o "$tmp/lp.txt" "$tmp/rec.rmd"
  wine "$cli" -q --split=1000 --header -o "$(win "$tmp/wp.txt")" "$(win "$tmp/rec.rmd")"
  parts=$(ls "$tmp"/lp-*.txt | wc -l)
  [ "$parts" -gt 1 ] && [ "$(ls "$tmp"/wp-*.txt | wc -l)" = "$parts" ] || { echo "split parts"; exit 1; }
  for i in $(seq "$parts"); do cmp "$tmp/lp-$i.txt" "$tmp/wp-$i.txt"; done
else
  echo "(no Linux converter given: the comparison with it is left out)"
fi

echo "== names in any script, and the automatic output name"
name="$tmp/mesures été 日本 😀.rmd"
cp "$tmp/rec.rmd" "$name"
wine "$cli" -q "$(win "$name")"
wine "$cli" -q -o "$(win "$tmp/plain.txt")" "$(win "$tmp/rec.rmd")"
cmp "$tmp/mesures été 日本 😀.txt" "$tmp/plain.txt" || { echo "non-ASCII name"; exit 1; }
ls -a "$tmp" | grep -q '^\.mesures' && { echo "a temporary was left"; exit 1; }

echo "== an output that is the input itself, however spelt, is refused"
before=$(md5sum <"$tmp/rec.rmd")
status=0
wine "$cli" -q -o "Z:${tmp}/rec.rmd" "$(win "$tmp/rec.rmd")" 2>"$tmp/err" || status=$?
[ "$status" = 1 ] || { echo "status $status"; cat "$tmp/err"; exit 1; }
grep -q "Unable to create" "$tmp/err" || { cat "$tmp/err"; exit 1; }
[ "$(md5sum <"$tmp/rec.rmd")" = "$before" ] || { echo "the input changed"; exit 1; }

echo "== a missing input fails, the batch goes on"
status=0
wine "$cli" -q "$(win "$tmp/missing.rmd")" "$(win "$tmp/data.rmd")" 2>"$tmp/err" || status=$?
[ "$status" = 1 ] || { echo "status $status"; exit 1; }
grep -q "Unable to open" "$tmp/err" || { cat "$tmp/err"; exit 1; }
[ -s "$tmp/data.txt" ] || { echo "the second input was not converted"; exit 1; }
echo "ok"
