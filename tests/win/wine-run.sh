#!/usr/bin/env bash
# Runs a Windows program of the tests under Wine, in the tests' own prefix.
# Usage: wine-run.sh PREFIX PROGRAM [ARGUMENT]...
export WINEPREFIX=$1
shift
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec wine "$@"
