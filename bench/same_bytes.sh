#!/bin/bash
# Whether two builds of the converter write the same bytes: every output type under a table of
# option sets, over the fuzz corpus and generated recordings of each kind. A change that should
# not change what is written is checked with the converter of the commit before it:
#   bench/same_bytes.sh OLD-tracetext-cli NEW-tracetext-cli [tracetext-gen]
# Prints how many outputs matched and the cases that did not; exits 1 when any differs.
set -u
Old=$(realpath "$1")
New=$(realpath "$2")
Gen=$(realpath "${3:-$(dirname "$New")/../../bench/tracetext-gen}")
Here=$(cd "$(dirname "$0")" && pwd)
Work=$(mktemp -d)
trap 'rm -rf "$Work"' EXIT

mkdir "$Work/in"
cp "$Here"/../tests/fuzz/corpus/* "$Work/in/"
"$Gen" 300001 "$Work/in/plain.rmd"
"$Gen" --records 300000 "$Work/in/records.rmd"
"$Gen" --ranges=64 300000 "$Work/in/ranges.rmd"
"$Gen" --signal 200000 "$Work/in/signal.rmd"

# Each line: the type's extension, then the options.
Cases=$(cat <<'CASES'
txt
txt -f samples
txt -c a
txt -c b -f samples
txt --index --rate=44100
txt --header --index -s semicolon -d ,
txt -s comma --rate=2.5M --from=1000 --to=90000
txt --split=7000 --header
txt --reduce=100 --index --rate=1k --header
txt --reduce=1000 -f samples -c b
txt --reduce-to=50 --header
txt --block-size=1 --header -c a
txt --from=0.5s --rate=100k
csv
csv -d . -s tab
csv --reduce=333
npy
npy -f samples
npy -c a
npy -c b -f samples
npy --reduce=64
npy --reduce=64 -f samples -c a
npy --from=5000 --to=6000 --block-size=64
wav --rate=44100
wav --rate=8000 -c b
wav --rate=48000 --from=100 --to=70000 --block-size=64
svg
svg -f samples --rate=1M --size=800x400
svg -c a --size=400x300 -d ,
svg --from=10000 --to=12000 --rate=44100
info
info -f samples --index --rate=44100 --split=1000 --header
info --reduce=100 --rate=1k --index
info --from=100 --to=50000
txt -t npy
npy -t text --header
npy --header
npy --index -f samples
wav
wav --rate=44100 -f mv
wav --rate=1.5
wav --rate=8000 --reduce=5
svg --index
svg --reduce=5
svg --size=100x100
txt --size=300x300
csv --split=1
csv --reduce-to=1
txt --reduce-to=1 --header
txt -s comma -d ,
csv -s comma -d ,
xlsx
CASES
)

Matched=0
Differed=0
while IFS= read -r Case; do
    Ext=${Case%% *}
    [ "$Ext" = "$Case" ] && Opts="" || Opts=${Case#* }
    for In in "$Work"/in/*; do
        Name=$(basename "$In")
        for Which in old new; do
            Cli=$Old
            [ $Which = new ] && Cli=$New
            Out="$Work/$Which"
            rm -rf "$Out"
            mkdir "$Out"
            if [ "$Ext" = info ]; then
                # shellcheck disable=SC2086
                (cd "$Work/in" && "$Cli" -q --info=json $Opts "$Name" >"$Out/facts" 2>"$Out/err"
                 echo $? >"$Out/status")
            else
                # shellcheck disable=SC2086
                (cd "$Out" && "$Cli" -q $Opts -o "out.$Ext" "$In" >"$Out/stdout" 2>"$Out/err"
                 echo $? >"$Out/status")
            fi
        done
        if diff -r "$Work/old" "$Work/new" >/dev/null; then
            Matched=$((Matched + 1))
        else
            Differed=$((Differed + 1))
            echo "differs: $Case on $Name"
            [ -n "${SAME_BYTES_DEBUG:-}" ] && diff -r "$Work/old" "$Work/new" | head -5
        fi
    done
done <<<"$Cases"
echo "$Matched outputs matched, $Differed differed"
[ "$Differed" = 0 ]
