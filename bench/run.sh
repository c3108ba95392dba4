#!/usr/bin/env bash
# End-to-end benchmark of tracetext-cli against this machine's limit: copying the finished
# output to a new file in the same block size. Prints medians of RUNS runs (default 5).
# Usage: bench/run.sh [BUILD_DIR] [--big]   (--big also checks peak memory on a 1 GB input)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${RUNS:-5}
cli="$build/src/cli/tracetext-cli"
gen="$build/bench/tracetext-gen"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Median of RUNS timings of a command: prints "seconds peak_kB".
measure() {
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/t" "$@" >/dev/null
    cat "$work/t"
  done | sort -n | awk '{ t[NR] = $1; m[NR] = $2 } END { i = int((NR + 1) / 2); print t[i], m[i] }'
}

"$gen" --seed=1 50000000 "$work/data.rmd"
"$gen" --seed=2 --records 50000000 "$work/records.rmd"
words=25000000

printf '%-8s %-4s %-6s %9s %9s %7s %12s %9s\n' input mode block convert limit ratio words/s peak_kB
for input in data records; do
  for mode in 4 5; do
    format=$([ "$mode" = 4 ] && echo samples || echo mv)
    for block in 65536 128; do
      [ "$block" = 128 ] && [ "$input" = records ] && continue
      read -r t m < <(measure "$cli" -q -f "$format" --block-size="$block" \
        -o "$work/out.txt" "$work/$input.rmd")
      read -r l _ < <(measure dd if="$work/out.txt" of="$work/copy.txt" bs="$block" status=none)
      awk -v i="$input" -v mo="$mode" -v b="$block" -v t="$t" -v l="$l" -v m="$m" -v w="$words" \
        'BEGIN { printf "%-8s %-4s %-6s %8.3fs %8.3fs %6.2fx %12.0f %9d\n", i, mo, b, t, l,
                 (l > 0 ? t / l : 0), (t > 0 ? w / t : 0), m }'
    done
  done
done

# The window's path: the gauge and the message pump against the engine alone, 128-byte blocks.
QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" "$work/data.rmd" "$work/window.txt" 2>/dev/null

if [ "${2:-}" = --big ]; then
  "$gen" --seed=3 --records 1000000000 "$work/big.rmd"
  read -r t m < <(RUNS=1 measure "$cli" -q -o "$work/big.txt" "$work/big.rmd")
  echo "1 GB input: ${t}s, peak memory ${m} kB"
fi
