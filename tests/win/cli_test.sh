#!/usr/bin/env bash
# tracetext-cli.exe under Wine against the Linux build's converter: the same bytes for the same
# generated file and options; names in any script, and as --info=json gives them; the WAV rate's
# limit; wildcards and /? as cmd users type them; an output that is the input refused; the user's
# files safe through a closed pipe, links among a split's parts, a killed run's temporaries, a
# shorter split and a Ctrl+C.
# Usage: cli_test.sh PREFIX TRACETEXT_CLI_EXE TRACETEXT_GEN_EXE HOLD_FILE_EXE [LINUX_TRACETEXT_CLI]
set -Eeuo pipefail
trap 's=$?; echo "failed at line $LINENO with status $s: $BASH_COMMAND" >&2' ERR
prefix=$1 cli=$2 gen=$3 hold=$4 host=${5:-}
if ! command -v wine >/dev/null; then
  # Under CI=true a missing tool fails: there the set-up installs every one.
  [ "${CI:-}" = true ] && { echo "FAIL: wine is missing, and CI installs it"; exit 1; }
  echo "SKIP: wine is not installed"
  exit 77
fi
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LC_ALL=C.UTF-8
tmp=$(mktemp -d)
# A tmux server of the test's own, on its own socket, with no configuration of the user's.
tm() { tmux -S "$tmp/tmux" -f /dev/null "$@"; }
writer=
# The feed's writer ended, its reader sees the end of its input and ends too.
trap 'tm kill-server 2>/dev/null || true; [ -z "$writer" ] || kill "$writer" 2>/dev/null || true
  wait; rm -rf "$tmp"' EXIT
win() { printf 'Z:%s' "${1//\//\\}"; }

# The converter's first start in a prefix that a suite running beside it is still busy with has
# been seen to end at once with status 1 and no word from the converter: each try is said.
for try in 1 2 3; do
  version=$(wine "$cli" --version 2>&1) && break
  echo "the converter's start $try: status $?: $version"
  [ "$try" = 3 ] && exit 1
  sleep 1
done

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
      wine "$cli" -q $o -o "$(win "$tmp/windows.txt")" "$(win "$tmp/$input.rmd")" ||
        { echo "status $? for $input $o; the files:"; ls -al "$tmp"; exit 1; }
      cmp "$tmp/linux.txt" "$tmp/windows.txt" || { echo "differs: $input $o"; exit 1; }
    done
  done
  # Arrays, sound and ranges, by the extension of the output's name.
  arrays=(
    "npy:-f samples"
    "npy:-f mv -c b"
    "npy:--from=1000 --to=2000"
    "wav:--rate=44100"
    "wav:--rate=8000 -c a --from=3"
    "txt:--index --rate=3 --from=1.5s --to=200"
    "txt:--reduce=100 --header --index --rate=1000"
    "npy:--reduce=7 -f samples"
    "svg:--rate=44100 --size=800x300"
    "csv:-d , -s semicolon --rate=44100"
    "csv:-d . -s comma --index --reduce=50"
  )
  for a in "${arrays[@]}"; do
    ext=${a%%:*} o=${a#*:}
    # shellcheck disable=SC2086
    "$host" -q $o -o "$tmp/linux.$ext" "$tmp/rec.rmd"
    # shellcheck disable=SC2086
    wine "$cli" -q $o -o "$(win "$tmp/windows.$ext")" "$(win "$tmp/rec.rmd")"
    cmp "$tmp/linux.$ext" "$tmp/windows.$ext" || { echo "differs: $a"; exit 1; }
  done
  # csv by default takes the region's decimal symbol and list separator, which need not be the
  # pair a POSIX locale implies (Swiss German: a point beside semicolons).
  for l in "de_DE.UTF-8:,:semicolon" "de_CH.UTF-8:.:semicolon" "en_US.UTF-8:.:comma"; do
    IFS=: read -r locale decimal separator <<<"$l"
    "$host" -q -t csv -d "$decimal" -s "$separator" --rate=3 -o "$tmp/linux.csv" "$tmp/rec.rmd"
    LC_ALL=$locale wine "$cli" -q -t csv --rate=3 -o "$(win "$tmp/windows.csv")" "$(win "$tmp/rec.rmd")"
    cmp "$tmp/linux.csv" "$tmp/windows.csv" || { echo "csv differs: $l"; exit 1; }
  done
  # The facts, but for the name each was given by.
  unnamed='s/^{"file": "[^"]*", "file_bytes": "[^"]*"//'
  for o in "" "--rate=2.5M --split=1000 --header" "--from=10 --to=5000 --reduce=9 -d ,"; do
    # shellcheck disable=SC2086
    "$host" --info=json $o "$tmp/rec.rmd" | sed "$unnamed" >"$tmp/linux.json"
    # shellcheck disable=SC2086
    wine "$cli" --info=json $o "$(win "$tmp/rec.rmd")" | tr -d '\r' | sed "$unnamed" >"$tmp/windows.json"
    cmp "$tmp/linux.json" "$tmp/windows.json" || { echo "facts differ: $o"; exit 1; }
  done
  # A batch on two threads: each worker computes its millivolts as the main thread does.
  "$host" -q -d , "$tmp/rec.rmd" "$tmp/data.rmd"
  mv "$tmp/rec.txt" "$tmp/rec.linux" && mv "$tmp/data.txt" "$tmp/data.linux"
  wine "$cli" -q -j 2 -d , "$(win "$tmp/rec.rmd")" "$(win "$tmp/data.rmd")"
  cmp "$tmp/rec.txt" "$tmp/rec.linux" && cmp "$tmp/data.txt" "$tmp/data.linux"
  rm "$tmp/rec.txt" "$tmp/data.txt"
  "$host" -q --split=1000 --header -o "$tmp/lp.txt" "$tmp/rec.rmd"
  wine "$cli" -q --split=1000 --header -o "$(win "$tmp/wp.txt")" "$(win "$tmp/rec.rmd")"
  # The same parts by the same names, of the same width.
  (cd "$tmp" && ls lp-*.txt) >"$tmp/lp.names"
  (cd "$tmp" && ls wp-*.txt | sed 's/^wp-/lp-/') >"$tmp/wp.names"
  [ "$(wc -l <"$tmp/lp.names")" -gt 99 ] && grep -qx 'lp-001.txt' "$tmp/lp.names" ||
    { echo "split parts: $(head -3 "$tmp/lp.names")"; exit 1; }
  cmp "$tmp/lp.names" "$tmp/wp.names" || { echo "split part names"; exit 1; }
  while read -r n; do cmp "$tmp/$n" "$tmp/w${n#l}"; done <"$tmp/lp.names"
  # --reduce-to's first count, and every output in a folder of -O's, as beside the input.
  "$host" -q --reduce-to=1000 --header -o "$tmp/linux.txt" "$tmp/rec.rmd"
  wine "$cli" -q --reduce-to=1000 --header -o "$(win "$tmp/windows.txt")" "$(win "$tmp/rec.rmd")"
  cmp "$tmp/linux.txt" "$tmp/windows.txt" || { echo "differs: --reduce-to"; exit 1; }
  mkdir "$tmp/lo" "$tmp/wo"
  "$host" -q -O "$tmp/lo" "$tmp/rec.rmd" "$tmp/data.rmd"
  wine "$cli" -q -O "$(win "$tmp/wo")" "$(win "$tmp/rec.rmd")" "$(win "$tmp/data.rmd")"
  [ "$(ls "$tmp/wo")" = "$(printf 'data.txt\nrec.txt')" ] || { echo "-O: $(ls "$tmp/wo")"; exit 1; }
  cmp "$tmp/lo/rec.txt" "$tmp/wo/rec.txt" && cmp "$tmp/lo/data.txt" "$tmp/wo/data.txt"
  status=0
  wine "$cli" -q -O "$(win "$tmp/none")" "$(win "$tmp/rec.rmd")" 2>"$tmp/err" || status=$?
  [ "$status" = 2 ] && grep -q 'no such folder' "$tmp/err" || { echo "-O to a missing folder"; exit 1; }
  # The greatest WAV rate, mono and stereo: the same bytes, and soundfile opens them.
  for c in a both; do
    "$host" -q -c "$c" --rate=2147483647 -o "$tmp/linux.wav" "$tmp/data.rmd"
    wine "$cli" -q -c "$c" --rate=2147483647 -o "$(win "$tmp/windows.wav")" "$(win "$tmp/data.rmd")"
    cmp "$tmp/linux.wav" "$tmp/windows.wav" || { echo "wav at the greatest rate: -c $c"; exit 1; }
    /usr/bin/python3 -c "import soundfile, sys; assert soundfile.info(sys.argv[1]).samplerate == 2147483647" \
      "$tmp/windows.wav"
  done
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

echo "== --info=json is JSON, whatever the name, and gives the name's bytes back"
# A name whose bytes are not UTF-8 reaches the converter as Wine names it, with U+FFFD.
cp "$tmp/data.rmd" "$tmp/$(printf 'bad\xff\xed\xa0\x80.rmd')"
wine "$cli" --info=json "$(win "$name")" "$(win "$tmp/bad*.rmd")" >"$tmp/facts.json"
/usr/bin/python3 - "$tmp/facts.json" "$(win "$name")" <<'PY'
import json, sys
lines = open(sys.argv[1], 'rb').read().decode('utf-8').replace('\r\n', '\n').split('\n')
assert lines.pop() == '' and len(lines) == 2, lines
named, bad = (json.loads(l) for l in lines)
assert named['file'] == sys.argv[2], (named['file'], sys.argv[2])
for o in named, bad:
    assert bytes.fromhex(o['file_bytes']) == o['file'].encode('utf-8'), o
assert '\ufffd' in bad['file'] and bad['file'].endswith('.rmd'), bad['file']
PY

echo "== an output that is the input itself, however spelt, is refused"
before=$(md5sum <"$tmp/rec.rmd")
status=0
wine "$cli" -q -o "Z:${tmp}/rec.rmd" "$(win "$tmp/rec.rmd")" 2>"$tmp/err" || status=$?
[ "$status" = 1 ] || { echo "status $status"; cat "$tmp/err"; exit 1; }
grep -q "Unable to create" "$tmp/err" || { cat "$tmp/err"; exit 1; }
[ "$(md5sum <"$tmp/rec.rmd")" = "$before" ] || { echo "the input changed"; exit 1; }

echo "== a mono WAV's rate stops where its readers' does"
status=0
wine "$cli" -q -c a --rate=2147483648 -o "$(win "$tmp/mono.wav")" "$(win "$tmp/data.rmd")" \
  2>"$tmp/err" || status=$?
[ "$status" = 2 ] && [ ! -e "$tmp/mono.wav" ] || { echo "status $status"; exit 1; }
tr -d '\r' <"$tmp/err" | grep -qxF \
  "tracetext-cli: a WAV file of one channel needs --rate=HZ, a whole number from 1 to 2147483647, not 2147483648" ||
  { cat "$tmp/err"; exit 1; }

echo "== a missing input fails, the batch goes on"
status=0
wine "$cli" -q "$(win "$tmp/missing.rmd")" "$(win "$tmp/data.rmd")" 2>"$tmp/err" || status=$?
[ "$status" = 1 ] || { echo "status $status"; exit 1; }
grep -q "Unable to open" "$tmp/err" || { cat "$tmp/err"; exit 1; }
[ -s "$tmp/data.txt" ] || { echo "the second input was not converted"; exit 1; }

# The converter as a user of cmd types it, in folder $1: cmd /c tracetext-cli.exe ARGUMENT...
exe=$(win "$cli")
in_cmd() { (cd "$1" && shift && wine cmd /c "$exe" "$@"); }
temporaries() { find "$1" -maxdepth 1 -name '.*.tracetext-*' "${@:2}"; }

echo "== wildcards in INPUT as cmd hands them over, and /?"
mkdir -p "$tmp/glob/sub"
for f in A.rmd b.rmd c.rmd sub/d.rmd; do cp "$tmp/data.rmd" "$tmp/glob/$f"; done
printf 'not a recording\r\n' >"$tmp/glob/notes.dat"
in_cmd "$tmp/glob" -q -o ../glob-ref.txt A.rmd
rm_outputs() { find "$tmp/glob" -name '*.txt' -delete; }
# Arguments (split as cmd splits them, never expanded by this shell), exit status, a line the
# converter writes (standard output or error), the outputs then made beside the inputs.
globs=(
  "-q -j 2 *.rmd|0||A.txt b.txt c.txt"
  "-q ?.RMD|0||A.txt b.txt c.txt"
  "-q sub\\*.rmd|0||sub/d.txt"
  "-q sub/?.rmd b*|0||sub/d.txt b.txt"
  "-q nothing*.rmd|1|tracetext-cli: Unable to open nothing*.rmd (Invalid name)|"
  "-q s?b\\d.rmd|1|tracetext-cli: Unable to open s?b\\d.rmd (Invalid name)|"
  "/?|0|Usage: tracetext-cli [OPTION]... INPUT...|"
  "/h|0|Usage: tracetext-cli [OPTION]... INPUT...|"
  "/HELP|0|Usage: tracetext-cli [OPTION]... INPUT...|"
)
for row in "${globs[@]}"; do
  IFS='|' read -r args want said made <<<"$row"
  read -ra argv <<<"$args"
  rm_outputs
  status=0
  in_cmd "$tmp/glob" "${argv[@]}" >"$tmp/out" 2>&1 || status=$?
  [ "$status" = "$want" ] || { echo "$args: status $status"; cat "$tmp/out"; exit 1; }
  [ -z "$said" ] || tr -d '\r' <"$tmp/out" | grep -qxF "$said" || { echo "$args:"; cat "$tmp/out"; exit 1; }
  for f in $made; do cmp "$tmp/glob/$f" "$tmp/glob-ref.txt" || { echo "$args: $f"; exit 1; }; done
  [ "$(find "$tmp/glob" -name '*.txt' | wc -l)" = "$(wc -w <<<"$made")" ] ||
    { echo "$args made:"; find "$tmp/glob" -name '*.txt'; exit 1; }
done
# The matches come by name, whatever the case, as the system lists an NTFS folder.
in_cmd "$tmp/glob" -q "*.rmd"
in_cmd "$tmp/glob" -n -j 1 "*.rmd" >"$tmp/out" 2>&1
[ "$(tr -d '\r' <"$tmp/out" | sed -n 's/^tracetext-cli: skipped \([^:]*\):.*/\1/p' | paste -sd' ')" = \
  "A.rmd b.rmd c.rmd" ] || { echo "the order:"; cat "$tmp/out"; exit 1; }
# Two names of one large recording, whose conversion takes seconds.
mkdir "$tmp/big"
wine "$gen" --seed=9 300000000 "$(win "$tmp/big/big.rmd")"
ln "$tmp/big/big.rmd" "$tmp/big/big2.rmd"

echo "== a reader that goes away ends the converter quietly, with no temporary left"
# Wine's cmd runs a pipeline one command after the other through a file: the pipe is the shell's.
# Status: the converter's, into file $1.
status_to() { local status=0; "${@:2}" || status=$?; echo "$status" >"$1"; }
line=$(status_to "$tmp/status" wine "$cli" -o - "$(win "$tmp/rec.rmd")" 2>"$tmp/err" | head -1)
[ -n "$line" ] && [ "$(cat "$tmp/status")" = 141 ] || { echo "status $(cat "$tmp/status")"; exit 1; }
[ ! -s "$tmp/err" ] || { echo "a message for a closed pipe:"; cat "$tmp/err"; exit 1; }
# With another job writing a file meanwhile, one that takes seconds: its temporary goes too.
(cd "$tmp/big" && status_to "$tmp/status" wine "$cli" -j 2 - big.rmd <"$tmp/rec.rmd" 2>"$tmp/err") |
  head -c 100 >/dev/null
[ "$(cat "$tmp/status")" = 141 ] && [ ! -s "$tmp/err" ] || { echo "batch: $(cat "$tmp/status")"; exit 1; }
[ -z "$(temporaries "$tmp/big")" ] && [ ! -e "$tmp/big/big.txt" ] || { ls -a "$tmp/big"; exit 1; }

echo "== a split's part that is a link to the input is refused, the input unchanged"
# Wine makes hard links but no symbolic ones (mklink without /H says yes and makes nothing): the
# symbolic link is the Linux side's, which Wine opens as the file it names.
links=(
  "mklink /H out-2.txt rec.rmd|out-2.txt"
  "mklink /H OUT-3.TXT rec.rmd|OUT-3.TXT"
  "ln -s rec.rmd out-2.txt|out-2.txt"
)
for row in "${links[@]}"; do
  make=${row%|*} part=${row#*|}
  rm -rf "$tmp/links" && mkdir "$tmp/links" && cp "$tmp/rec.rmd" "$tmp/links/"
  case $make in
  mklink*) (cd "$tmp/links" && wine cmd /c $make >/dev/null) ;;
  *) (cd "$tmp/links" && $make) ;;
  esac
  [ "$(stat -L -c %i "$tmp/links/$part")" = "$(stat -c %i "$tmp/links/rec.rmd")" ] ||
    { echo "$make made no link"; exit 1; }
  status=0
  in_cmd "$tmp/links" -q --split=1000 -o out.txt rec.rmd 2>"$tmp/err" || status=$?
  [ "$status" = 1 ] || { echo "$make: status $status"; exit 1; }
  grep -q "Unable to create $part: it is the input rec.rmd" "$tmp/err" || { cat "$tmp/err"; exit 1; }
  cmp -s "$tmp/links/rec.rmd" "$tmp/rec.rmd" || { echo "$make: the input changed"; exit 1; }
  [ "$(ls -A "$tmp/links" | wc -l)" = 2 ] || { echo "$make: files made"; ls -A "$tmp/links"; exit 1; }
done

echo "== temporaries of a killed run go with the next run over that output; a running one's stay"
mkdir "$tmp/stale"
cp "$tmp/data.rmd" "$tmp/stale/"
# A run that goes on until its input ends, which is when the test lets it: a process that runs,
# with a temporary of its own.
mkfifo "$tmp/feed"
(cat "$tmp/rec.rmd"; for _ in $(seq 600); do [ -e "$tmp/go" ] && break; sleep 0.1; done) >"$tmp/feed" &
writer=$!
(cd "$tmp/stale" && status_to "$tmp/status" wine "$cli" -q -o out.txt - <"$tmp/feed") &
running=$!
for _ in $(seq 300); do [ -n "$(temporaries "$tmp/stale")" ] && break; sleep 0.1; done
own=$(temporaries "$tmp/stale" -printf '%f\n')
# Its name holds where its process id holds ("w", Windows) and the id.
[[ $own =~ ^\.out\.txt\.tracetext-w-([0-9]+)-[a-z0-9]{6}$ ]] ||
  { echo "no temporary of the running converter: $own"; exit 1; }
pid=${BASH_REMATCH[1]}
# Windows process ids are multiples of 4: no process has id 99999. An id of another system's (a
# Linux run's over a shared folder) says nothing of a process here.
for name in .out.txt.tracetext-w-99999-aaaaaa .OUT.TXT.tracetext-w-99999-bbbbbb \
  .out-2.txt.tracetext-w-99999-cccccc ".out.txt.tracetext-w-$pid-dddddd" \
  .out.txt.tracetext-effffffc-99999-eeeeee .out.txt.other; do
  printf 'x' >"$tmp/stale/$name"
done
status=0
in_cmd "$tmp/stale" -o out.txt data.rmd 2>"$tmp/err" || status=$?
[ "$status" = 0 ] || { echo "status $status:"; cat "$tmp/err"; ls -A "$tmp/stale"; exit 1; }
# Messages end their lines as Windows does.
[ "$(tr -d '\r' <"$tmp/err")" = \
  "tracetext-cli: removed 2 temporary files that a killed run left beside out.txt" ] ||
  { cat "$tmp/err"; exit 1; }
left=$(ls -A "$tmp/stale" | sort)
kept=$(printf '%s\n' "$own" .out-2.txt.tracetext-w-99999-cccccc ".out.txt.tracetext-w-$pid-dddddd" \
  .out.txt.tracetext-effffffc-99999-eeeeee .out.txt.other data.rmd out.txt | sort)
[ "$left" = "$kept" ] || { echo "left:"; echo "$left"; exit 1; }
# A split over that name takes the part's.
in_cmd "$tmp/stale" -q --split=1000000 -o out.txt data.rmd
[ ! -e "$tmp/stale/.out-2.txt.tracetext-w-99999-cccccc" ] || { echo "a part's temporary stayed"; exit 1; }
touch "$tmp/go"
wait "$writer" "$running"
[ "$(cat "$tmp/status")" = 0 ] && [ ! -e "$tmp/stale/$own" ] ||
  { echo "the running converter: $(cat "$tmp/status")"; exit 1; }

echo "== a split that replaces a longer set leaves none of its parts beyond the new last"
# The earlier set under another case, which names the same files here.
rm -rf "$tmp/parts" "$tmp/fresh" && mkdir "$tmp/parts" "$tmp/fresh"
cp "$tmp/rec.rmd" "$tmp/parts/" && cp "$tmp/rec.rmd" "$tmp/fresh/"
for spelling in out.txt OUT.TXT; do
  in_cmd "$tmp/parts" -q --split=300 -o "$spelling" rec.rmd
  before=$(ls "$tmp/parts" | grep -ic '^out-[0-9]*\.txt$')
  in_cmd "$tmp/parts" -q --split=1000 -o out.txt rec.rmd
  in_cmd "$tmp/fresh" -q --split=1000 -o out.txt rec.rmd
  after=$(ls "$tmp/fresh" | grep -c '^out-[0-9]*\.txt$')
  [ "$before" -gt "$after" ] && [ "$after" -gt 1 ] || { echo "$before, then $after parts"; exit 1; }
  [ "$(ls "$tmp/parts" | grep -ic '^out-[0-9]*\.txt$')" = "$after" ] ||
    { echo "after $spelling:"; ls "$tmp/parts"; exit 1; }
  for n in $(cd "$tmp/fresh" && ls out-*.txt); do
    cmp "$(find "$tmp/parts" -iname "$n")" "$tmp/fresh/$n"
  done
done

echo "== device names: NUL takes the lines and keeps nothing, CON shows them in the console"
mkdir "$tmp/dev"
wine "$gen" --seed=2 20 "$(win "$tmp/dev/tiny.rmd")"
for name in NUL nul.txt 'Z:\NUL' '\\.\NUL'; do
  (cd "$tmp/dev" && wine "$cli" -o "$name" tiny.rmd >out.txt 2>err.txt) ||
    { echo "-o $name: status $?: $(cat "$tmp/dev/err.txt")"; exit 1; }
  [ ! -s "$tmp/dev/out.txt" ] || { echo "-o $name wrote standard output"; exit 1; }
  [ "$(ls -A "$tmp/dev")" = "$(printf 'err.txt\nout.txt\ntiny.rmd')" ] ||
    { echo "-o $name left files:"; ls -A "$tmp/dev"; exit 1; }
done
# The console shows a tab as the spaces to the next stop of eight.
(cd "$tmp/dev" && wine "$cli" -q -o - tiny.rmd | tr -d '\r' | expand >lines.txt)
# A console of a terminal's, as a user's: the lines there, nothing on the redirected output.
(cd "$tmp/dev" && script -qec "wine '$cli' -o CON tiny.rmd >out.txt" console.log >/dev/null) ||
  { echo "-o CON: status $?"; cat "$tmp/dev/console.log"; exit 1; }
[ ! -s "$tmp/dev/out.txt" ] || { echo "-o CON wrote standard output"; exit 1; }
tr -d '\r' <"$tmp/dev/console.log" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | grep -vx '' \
  | grep -v '^Script' >"$tmp/dev/shown.txt" || true
cmp "$tmp/dev/lines.txt" "$tmp/dev/shown.txt" ||
  { echo "-o CON showed:"; cat -A "$tmp/dev/shown.txt" | head; exit 1; }

echo "== files another program holds: said plainly, the old file kept, no temporary left"
mkdir "$tmp/held"
wine "$gen" --seed=4 3000 "$(win "$tmp/held/rec1.rmd")"
printf 'an earlier conversion\r\n' >"$tmp/held/rec1.txt"
# An earlier split of another recording, whose set must stay whole.
wine "$gen" --seed=5 10000 "$(win "$tmp/held/old.rmd")"
(cd "$tmp/held" && wine "$cli" -q --split=1000 -o sp.txt old.rmd)
sums() { (cd "$tmp/held" && md5sum sp-*.txt); }
old_parts=$(sums)
# Lets its holder go and waits for it; the holder's input is a pipe that this shell keeps open.
release() { exec 7>&-; wait "$holder" || true; }
hold() { # MODE FILE: held until release
  rm -f "$tmp/held/ready"
  exec 7> >(cd "$tmp/held" && wine "$hold" "$1" "$2" ready >/dev/null)
  holder=$!
  for _ in $(seq 300); do [ -e "$tmp/held/ready" ] && break; sleep 0.05; done
  [ -e "$tmp/held/ready" ] || { echo "the holder did not open $2"; exit 1; }
}
# Mode, file held, arguments, the line said.
helds=(
  "read|rec1.txt|-q rec1.rmd|tracetext-cli: Unable to create rec1.txt (it is open in another program)"
  "none|rec1.txt|-q rec1.rmd|tracetext-cli: Unable to create rec1.txt (it is open in another program)"
  "all|rec1.txt|-q rec1.rmd|tracetext-cli: Unable to create rec1.txt (it is open in another program)"
  "all|sp-3.txt|-q --split=500 -o sp.txt rec1.rmd|tracetext-cli: Unable to create sp-3.txt (it is open in another program)"
  "read|sp-5.txt|-q --split=500 -o sp.txt rec1.rmd|tracetext-cli: Unable to create sp-5.txt (it is open in another program)"
  "none|rec1.rmd|-q rec1.rmd|tracetext-cli: Unable to open rec1.rmd (it is open in another program)"
)
for row in "${helds[@]}"; do
  IFS='|' read -r mode file args said <<<"$row"
  read -ra argv <<<"$args"
  hold "$mode" "$file"
  status=0
  (cd "$tmp/held" && wine "$cli" "${argv[@]}" >"$tmp/out" 2>&1) || status=$?
  release
  [ "$status" = 1 ] || { echo "$mode $file: status $status"; cat "$tmp/out"; exit 1; }
  [ "$(tr -d '\r' <"$tmp/out")" = "$said" ] || { echo "$mode $file said:"; cat "$tmp/out"; exit 1; }
  [ "$(cat "$tmp/held/rec1.txt")" = $'an earlier conversion\r' ] || { echo "$mode $file: rec1.txt changed"; exit 1; }
  [ -z "$(temporaries "$tmp/held")" ] || { echo "$mode $file: a temporary was left"; ls -al "$tmp/held"; exit 1; }
  [ "$(sums)" = "$old_parts" ] || { echo "$mode $file: the earlier split changed"; sums; exit 1; }
done
# Other reasons are the system's own words (here Wine's).
status=0
(cd "$tmp/held" && wine "$cli" -q missing.rmd >"$tmp/out" 2>&1) || status=$?
[ "$status" = 1 ] && tr -d '\r' <"$tmp/out" | grep -qx 'tracetext-cli: Unable to open missing.rmd (File not found)' ||
  { echo "a missing input:"; cat "$tmp/out"; exit 1; }

echo "== Ctrl+C in the console during a large conversion: no temporary left, older outputs kept"
# The console is a terminal's, as a user's, and tmux types the Ctrl+C. Run by Wine's cmd, the
# status is cmd's own: it ends at the Ctrl+C without waiting for the converter, which goes on to
# its end. So the converter's status is read where Wine runs it in the console itself, and under
# cmd its end is when its temporaries are gone, since Wine deletes a file once it is closed.
command -v tmux >/dev/null || { echo "FAIL: tmux is not installed"; exit 1; }
unset TMUX
# In the pane: the command, then its status; the pane stays, so that its close ends nothing.
cat >"$tmp/pane.sh" <<'PANE'
cd "$1" && shift
status=0
wine "$@" || status=$?
echo "$status" >../status.new && mv ../status.new ../status
exec sleep 600
PANE
interrupts=(
  "console|big.rmd|1"
  "console|-j 2 big.rmd big2.rmd|2"
  "cmd|big.rmd|1"
  "cmd|-j 2 big.rmd big2.rmd|2"
)
under_way() { [ "$(temporaries "$tmp/big" -size +0 | wc -l)" = "$jobs" ]; }
for row in "${interrupts[@]}"; do
  IFS='|' read -r how args jobs <<<"$row"
  what="$how: $args"
  printf 'an earlier conversion\r\n' | tee "$tmp/big/big.txt" >"$tmp/big/big2.txt"
  rm -f "$tmp/status"
  run=("$cli")
  [ "$how" = cmd ] && run=(cmd /c "$exe")
  # shellcheck disable=SC2086
  tm new-session -d -s ctrlc -x 120 -y 10 env WINEPREFIX="$WINEPREFIX" WINEDEBUG=-all \
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES" LC_ALL=C.UTF-8 \
    bash --norc --noprofile "$tmp/pane.sh" "$tmp/big" "${run[@]}" $args
  # Every job's temporary holds data: the conversions are under way.
  for _ in $(seq 600); do
    { under_way || [ -e "$tmp/status" ]; } && break
    sleep 0.05
  done
  [ ! -e "$tmp/status" ] && under_way ||
    { echo "$what: no conversion under way to interrupt"; ls -al "$tmp/big"; exit 1; }
  tm send-keys -t ctrlc C-c
  for _ in $(seq 600); do
    if [ "$how" = cmd ]; then [ -z "$(temporaries "$tmp/big")" ] && break
    else [ -e "$tmp/status" ] && break; fi
    sleep 0.05
  done
  if [ "$how" = console ]; then
    [ "$(cat "$tmp/status" 2>/dev/null)" = 130 ] ||
      { echo "$what: status $(cat "$tmp/status" 2>/dev/null)"; exit 1; }
  fi
  [ -z "$(temporaries "$tmp/big")" ] || { echo "$what: a temporary was left"; ls -al "$tmp/big"; exit 1; }
  for output in big.txt big2.txt; do
    [ "$(cat "$tmp/big/$output")" = $'an earlier conversion\r' ] ||
      { echo "$what: $output changed"; exit 1; }
  done
  tm kill-server
done
echo "ok"
