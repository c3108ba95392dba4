#!/usr/bin/env bash
# End-to-end benchmark of tracetext-cli against this machine's limit: copying the finished
# output to a new file in the same block size. Prints medians of RUNS runs (default 7).
# Usage: bench/run.sh [BUILD_DIR] [--big]   (--big also checks peak memory on a 1 GB input)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-7}
cli="$build/src/cli/tracetext-cli"
gen="$build/bench/tracetext-gen"
# In memory where the system has it, so that the disk's moods stay out of the figures.
work=$(mktemp -d -p "${WORK:-$([ -w /dev/shm ] && echo /dev/shm || echo /tmp)}")
trap 'rm -rf "$work"' EXIT

# Milliseconds one run of a command takes.
millis() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

"$gen" --seed=1 50000000 "$work/data.rmd"
"$gen" --seed=2 --records 50000000 "$work/records.rmd"
# An instrument's range switched back and forth: a few fixed scales and offsets, one record
# every 64 words and every 4096 words.
"$gen" --seed=3 --ranges=64 50000000 "$work/ranges64.rmd"
"$gen" --seed=4 --ranges=4096 50000000 "$work/ranges4096.rmd"
words=25000000

# The viewer: its server's envelopes, and the page's first view and zoom steps in chromium
# (VIEWER_BYTES=2000000000 for the 2 GB of its goals); ONLY=viewer measures it alone.
viewer_bench() {
  [ -x "$build/src/view/tracetext-view" ] || return 0
  /usr/bin/python3 bench/view_bench.py "$build" "$work" "${VIEWER_BYTES:-200000000}"
}
if [ "${ONLY:-all}" = viewer ]; then viewer_bench; exit 0; fi

# ONLY=types measures the output types alone, ONLY=library the library alone.
only=${ONLY:-all}
[ "$only" = all ] && printf '%-10s %-4s %-6s %9s %9s %7s %12s %9s\n' input mode block convert limit ratio words/s peak_kB
for input in data records ranges64 ranges4096; do
  [ "$only" = all ] || break
  for mode in 4 5; do
    format=$([ "$mode" = 4 ] && echo samples || echo mv)
    for block in 65536 128; do
      [ "$block" = 128 ] && [ "$input" != data ] && continue
      convert=("$cli" -q -f "$format" --block-size="$block" -o "$work/out.txt" "$work/$input.rmd")
      copy=(dd if="$work/out.txt" of="$work/copy.txt" bs="$block" status=none)
      "${convert[@]}"
      # Each conversion is paired with a copy right after it, so that both see the same machine;
      # the ratio is the median of the pairs' ratios.
      : >"$work/pairs"
      # Both write a new file, as a first conversion does: replacing a file costs the system the
      # freeing of the old one, which is no part of either.
      for _ in $(seq "$runs"); do
        rm -f "$work/out.txt"
        a=$(millis "${convert[@]}")
        rm -f "$work/copy.txt"
        echo "$a $(millis "${copy[@]}")" >>"$work/pairs"
      done
      t=$(awk '{ print $1 }' "$work/pairs" | median)
      l=$(awk '{ print $2 }' "$work/pairs" | median)
      r=$(awk '{ print ($2 > 0 ? $1 / $2 : 0) }' "$work/pairs" | median)
      /usr/bin/time -f '%M' -o "$work/m" "${convert[@]}"
      awk -v i="$input" -v mo="$mode" -v b="$block" -v t="$t" -v l="$l" -v r="$r" -v w="$words" \
        -v m="$(cat "$work/m")" \
        'BEGIN { printf "%-10s %-4s %-6s %8.3fs %8.3fs %6.2fx %12.0f %9d\n", i, mo, b, t / 1000,
                 l / 1000, r, (t > 0 ? w / t * 1000 : 0), m }'
    done
  done
done

# Every output type and the options that cost work, each against its floor in the same run:
# copying its own output in 64 KiB blocks for a case that writes a file, reading the input in
# 64 KiB blocks for one that mostly reads (the facts, reduced rows, the picture, a range's skip).
# TYPES=name,name limits the cases (e.g. TYPES=info,npy-mv); ONLY=types skips the other tables.
types_case() {
  local name=$1 floor=$2 out=$3
  shift 3
  [ "$only" = library ] && return
  case ",${TYPES:-$name}," in *",$name,"*) ;; *) return ;; esac
  for input in data records ranges64 ranges4096; do
    local convert=("$cli" -q "$@" "$work/$input.rmd")
    [ -n "$out" ] && convert=("$cli" -q "$@" -o "$work/$out" "$work/$input.rmd")
    "${convert[@]}" >"$work/stdout"
    local copy=(dd if="$work/$input.rmd" of=/dev/null bs=65536 status=none)
    [ "$floor" = copy ] && copy=(dd if="$work/$out" of="$work/copy" bs=65536 status=none)
    : >"$work/pairs"
    for _ in $(seq "$runs"); do
      [ -n "$out" ] && rm -f "$work/$out"
      a=$(millis "${convert[@]}")
      rm -f "$work/copy"
      echo "$a $(millis "${copy[@]}")" >>"$work/pairs"
    done
    t=$(awk '{ print $1 }' "$work/pairs" | median)
    l=$(awk '{ print $2 }' "$work/pairs" | median)
    r=$(awk '{ print ($2 > 0 ? $1 / $2 : 0) }' "$work/pairs" | median)
    /usr/bin/time -f '%M' -o "$work/m" "${convert[@]}" >/dev/null
    printf '%-14s %-10s %-5s %8.3fs %8.3fs %6.2fx %9d\n' "$name" "$input" "$floor" \
      "$(awk -v t="$t" 'BEGIN { print t / 1000 }')" "$(awk -v l="$l" 'BEGIN { print l / 1000 }')" \
      "$r" "$(cat "$work/m")"
    rm -f "$work/copy" "$work/stdout"
    [ -z "$out" ] || rm -f "$work/$out"
  done
}
[ "$only" = library ] || {
  echo
  printf '%-14s %-10s %-5s %9s %9s %7s %9s\n' case input floor convert floor ratio peak_kB
}
types_case info read "" --info
types_case text-index-rate copy out.txt --index --rate=44100
types_case text-samples copy out.txt -f samples
types_case npy-mv copy out.npy -f mv
types_case npy-samples copy out.npy -f samples
types_case wav copy out.wav --rate=44100
types_case svg read out.svg
types_case reduce read out.txt --reduce=1000
# The last tenth of the samples, the rest skipped.
types_case from-90 read out.txt -f samples --from=22500000
echo

[ "$only" = types ] && exit 0

# The library through its C interface, on the same inputs (LIBRARY_BYTES=2000000000 for the
# issue's 2 GB), beside the converter's npy of all millivolts that its chunked reading is held to.
if [ -x "$build/bench/library_bench" ] && { [ "$only" = all ] || [ "$only" = library ]; }; then
  for input in data records; do
    file="$work/$input.rmd"
    if [ -n "${LIBRARY_BYTES:-}" ]; then
      file="$work/library-$input.rmd"
      "$gen" --seed=5 $([ "$input" = records ] && echo --records) "$LIBRARY_BYTES" "$file"
    fi
    # A recording changed in the last two seconds is never cached.
    touch -d '1 minute ago' "$file"
    echo "library, $input:"
    "$build/bench/library_bench" "$file" | sed 's/^/  /'
    npy=$(millis "$cli" -q -f mv -o "$work/all.npy" "$file")
    rm -f "$work/all.npy"
    echo "  the converter's -t npy -f mv of it: $(awk -v t="$npy" 'BEGIN { printf "%.3f", t / 1000 }') s"
    [ -n "${LIBRARY_BYTES:-}" ] && rm -f "$file"
  done
fi
[ "$only" = library ] && exit 0
viewer_bench

# A batch of 8 files on one job and on two, each followed at once by the other.
for f in $(seq 8); do "$gen" --seed="$((10 + f))" --records 25000000 "$work/batch$f.rmd"; done
: >"$work/pairs"
for _ in $(seq "$runs"); do
  rm -f "$work"/batch?.txt
  one=$(millis "$cli" -q -j 1 "$work"/batch?.rmd)
  rm -f "$work"/batch?.txt
  two=$(millis "$cli" -q -j 2 "$work"/batch?.rmd)
  echo "$one $two" >>"$work/pairs"
done
/usr/bin/time -f '%M' -o "$work/m" "$cli" -q -j 2 "$work"/batch?.rmd
awk '{ print $1 }' "$work/pairs" | median >"$work/t1"
awk '{ print $2 }' "$work/pairs" | median >"$work/t2"
awk '{ print ($2 > 0 ? $1 / $2 : 0) }' "$work/pairs" | median >"$work/r"
printf 'batch of 8: -j 1 %.3fs, -j 2 %.3fs, speed-up %.2fx, peak memory on -j 2 %d kB\n' \
  "$(awk '{ print $1 / 1000 }' "$work/t1")" "$(awk '{ print $1 / 1000 }' "$work/t2")" \
  "$(cat "$work/r")" "$(cat "$work/m")"
rm -f "$work"/batch*

# The window's path: the gauge and the message pump against the engine alone, 128-byte blocks.
QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" "$work/data.rmd" "$work/window.txt" 2>/dev/null

if [ "${2:-}" = --big ]; then
  "$gen" --seed=3 --records 1000000000 "$work/big.rmd"
  for jobs in 1 2; do
    /usr/bin/time -f '%e %M' -o "$work/m" "$cli" -q -j "$jobs" -o /dev/null "$work/big.rmd"
    read -r t m <"$work/m"
    echo "1 GB input, -j $jobs: ${t}s, peak memory ${m} kB"
  done
fi
