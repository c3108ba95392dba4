#!/usr/bin/env bash
# Makes a Wine prefix for the tests, once: no prompts, Wine's own fonts where programs look for
# them, no window manager needed, and no crash dialog that would wait forever.
# Usage: wineprefix.sh PREFIX [DOTS_PER_INCH]
set -euo pipefail
prefix=$1 dpi=${2:-96}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$prefix/.tracetext-ready-$dpi" ] && exit 0
mkdir -p "$prefix"
wineboot -i </dev/null >/dev/null 2>&1
# Debian's Wine does not find its own fonts: without them "MS Shell Dlg" falls back to another
# face and every caption changes width.
cp /usr/share/wine/fonts/*.ttf "$prefix/drive_c/windows/Fonts/"
reg() { wine reg add "$@" /f </dev/null >/dev/null 2>&1; }
# Without a window manager Wine draws the frame itself, and a close takes milliseconds.
reg 'HKCU\Software\Wine\X11 Driver' /v Managed /d N
reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
reg 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi"
wineserver -w
touch "$prefix/.tracetext-ready-$dpi"
