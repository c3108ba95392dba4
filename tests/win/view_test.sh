#!/usr/bin/env bash
# The viewer's server tests and its page's test in chromium, run from Linux against
# tracetext-view.exe under Wine: the same scripts as the Linux build's, with the Linux build's
# converter for the bytes to compare.
# Usage: view_test.sh server|page|export PREFIX TRACETEXT_VIEW_EXE TRACETEXT_GEN_EXE OUTDIR [LINUX_TRACETEXT_CLI]
set -euo pipefail
part=$1 prefix=$2 viewer=$3 gen=$4 outdir=$5 host=${6:-}
here=$(cd "$(dirname "$0")" && pwd)
skip() {
  # Under CI=true a missing tool fails: there the set-up installs every one.
  [ "${CI:-}" = true ] && { echo "FAIL: $1, and CI has it"; exit 1; }
  echo "SKIP: $1"
  exit 77
}
command -v wine >/dev/null || skip "wine is not installed"
[ -n "$host" ] && [ -x "$host" ] || skip "no Linux converter given (-DTRACETEXT_HOST_CLI)"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The generator under Wine, its last argument (the file it writes) as a Windows name.
cat >"$tmp/gen" <<GEN
#!/usr/bin/env bash
args=("\$@")
last=\${args[-1]}
args[-1]="Z:\${last//\//\\\\}"
exec wine "$gen" "\${args[@]}"
GEN
chmod +x "$tmp/gen"
case $part in
server) exec /usr/bin/python3 "$here/../view/server_test.py" "$host" "$tmp/gen" wine "$viewer" ;;
*) exec /usr/bin/python3 "$here/../view/page_test.py" "$host" "$tmp/gen" "$outdir" "$part" wine "$viewer" ;;
esac
