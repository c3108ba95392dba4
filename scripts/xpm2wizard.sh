#!/usr/bin/env bash
# Draws the installer's welcome and finish picture (164 x 314, the size its pages show at 96 dots
# per inch) from the program's XPM icon: the icon four times over, each pixel whole, on a pale
# blue gradient, written as a 24-bit BMP that NSIS loads. No date goes in: the same picture from
# the same icon, byte for byte.
# Usage: xpm2wizard.sh IN.xpm OUT.bmp
set -euo pipefail
in=$1 out=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 164x314 gradient:'#FFFFFF-#BFCCE6' \( "$in" -scale 128x128 \) \
  -gravity north -geometry +0+56 -composite -alpha off -type TrueColor "BMP3:$tmp/wizard.bmp"
mv "$tmp/wizard.bmp" "$out"
