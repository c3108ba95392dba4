#!/usr/bin/env bash
# Writes the program's XPM icon as a Windows .ico with the sizes the shell asks for: 16, 24, 32,
# 48 and 256 pixels, scaled by ImageMagick (each pixel whole at whole scales, averaged between)
# and packed by icotool, the largest as PNG as Windows keeps it.
# Usage: xpm2ico.sh IN.xpm OUT.ico
set -euo pipefail
in=$1 out=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for size in 16 24 32 48 256; do
  # No dates in the PNGs: the same icon from the same source, byte for byte.
  convert "$in" -scale "${size}x$size" -strip -define png:exclude-chunks=date,time \
    "png32:$tmp/$size.png"
done
icotool -c -b 32 -o "$tmp/icon.ico" "$tmp"/{16,24,32,48}.png -r "$tmp/256.png"
mv "$tmp/icon.ico" "$out"
