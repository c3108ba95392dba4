#!/usr/bin/env bash
# The sample generator as the README uses it: its help, its usage errors, its sizes, a recording
# of its own for every seed, and --signal's recording as the converter reads it back.
# Usage: gen_test.sh BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
build=$1
gen="$build/bench/tracetext-gen" cli="$build/src/cli/tracetext-cli"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export LC_ALL=C
fail() { echo "FAIL: $*"; exit 1; }

"$gen" --help >"$tmp/help" 2>"$tmp/err" || fail "--help exits $?"
[ ! -s "$tmp/err" ] || fail "--help writes to standard error"
for word in BYTES bytes --records --ranges=WORDS --signal --seed=N; do
  grep -qF -- "$word" "$tmp/help" || fail "--help does not say $word"
done
# Whole in a console of 80 columns, as the converter's help is.
[ "$(wc -L <"$tmp/help")" -le 79 ] || fail "--help has lines of $(wc -L <"$tmp/help") columns"

# Usage errors: status 2, the reason on standard error, nothing created.
for args in "--seed=0 10" "--seed=x 10" "--seed= 10" "--ranges=0 10" "--ranges=4294967296 10" \
  "--records --signal 10" "--signal --ranges=5 10" "--bogus 10" "-1 " "10x "; do
  status=0
  # shellcheck disable=SC2086 # the arguments are words
  "$gen" $args "$tmp/bad.rmd" 2>"$tmp/err" || status=$?
  [ "$status" = 2 ] || fail "'$args' exits $status, not 2"
  grep -q '^tracetext-gen: ' "$tmp/err" || fail "'$args' gives no reason"
  [ ! -e "$tmp/bad.rmd" ] || fail "'$args' created its output"
done

# Exactly BYTES bytes in every mode, odd counts and a count within the first records too; each
# seed its own bytes (2k and 2k+1 were once the same), and the same seed the same bytes.
for mode in "" --records --ranges=7 --signal; do
  for bytes in 0 1 45 30001; do
    "$gen" $mode "$bytes" "$tmp/n.rmd"
    [ "$(stat -c %s "$tmp/n.rmd")" = "$bytes" ] || fail "'$mode $bytes' writes $(stat -c %s "$tmp/n.rmd") bytes"
  done
  for seed in 1 2 3 4; do "$gen" $mode --seed=$seed 30000 "$tmp/s$seed.rmd"; done
  "$gen" $mode 30000 "$tmp/default.rmd"
  cmp -s "$tmp/default.rmd" "$tmp/s1.rmd" || fail "'$mode': the default seed is not 1"
  for pair in 1:2 2:3 3:4; do
    ! cmp -s "$tmp/s${pair%:*}.rmd" "$tmp/s${pair#*:}.rmd" || fail "'$mode': seeds $pair are the same"
  done
  "$gen" $mode --seed=2 30000 "$tmp/again.rmd"
  cmp -s "$tmp/again.rmd" "$tmp/s2.rmd" || fail "'$mode': seed 2 twice differs"
done

# --signal read back: both channels switch their range part-way, each from its own first
# calibration, through both records of each channel; B's spike stands far above its square wave.
"$gen" --signal 200000 "$tmp/signal.rmd"
"$cli" --info=json "$tmp/signal.rmd" | /usr/bin/python3 -c '
import json, sys
d = json.load(sys.stdin)
assert d["records"] == {"offset_a": 2, "offset_b": 2, "scale_a": 2, "scale_b": 2,
                        "skipped": 0, "cut_short": 0}, d["records"]
for ch in "ab":
    c = d[ch]
    assert c["changes"] == 2, (ch, c)
    first, switch = c["first_changes"]
    assert first["sample"] == 0 and 0 < switch["sample"] < d["samples"], (ch, c)
    assert switch["scale_mv"] != first["scale_mv"], (ch, c)
a, b = d["a"], d["b"]
# A sine: as far below zero as above; B: a square wave of about 1 V, and a spike of about 4.8 V.
assert a["min_mv"] < -0.5 * a["max_mv"] < 0, a
assert 800 < -b["min_mv"] < 1200 and b["max_mv"] > 3 * -b["min_mv"], b
assert 1 <= a["min_sample"] and b["max_sample"] < 255, "clipped: %s %s" % (a, b)
'
echo "gen: help, usage errors, sizes, seeds, and a signal with two range changes and a spike"
