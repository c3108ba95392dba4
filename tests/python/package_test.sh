#!/usr/bin/env bash
# The Debian package python3-tracetext as a user gets it: made by CPack beside the others, clean
# for lintian, installed with dpkg on this machine (with the library's package libtracetext1
# where CPack makes one), imported by Debian's python3 in a new shell and reading a recording as
# the converter does, and every file gone again after dpkg -r, compiled modules included. The
# packages are removed whatever the outcome.
# Usage: package_test.sh BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
build=$(cd "$1" && pwd)
fail() { echo "$*" >&2; exit 1; }
for tool in cpack dpkg dpkg-deb dpkg-query lintian; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
[ "$(id -u)" -eq 0 ] || fail "installing the package needs root"
installed_status() { dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null || true; }
# Never replace what someone installed on this machine.
for p in python3-tracetext libtracetext1; do
  [ "$(installed_status "$p")" != installed ] || fail "$p is installed already; remove it first"
done
site=/usr/lib/python3/dist-packages/tracetext
[ ! -e "$site" ] || fail "$site exists already"

tmp=$(mktemp -d)
installed=()
cleanup() {
  local p
  for p in "${installed[@]}"; do dpkg -r "$p" >/dev/null 2>&1 || echo "dpkg -r $p failed" >&2; done
  rm -rf "$tmp"
}
trap cleanup EXIT

version=$(sed -n 's/^__version__ = "\(.*\)"$/\1/p' "$build/python/tracetext/_version.py")
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack failed"; }
deb="$tmp/pkg/python3-tracetext_${version}_all.deb"
[ -f "$deb" ] || { ls "$tmp/pkg"; fail "no python3-tracetext_${version}_all.deb"; }

# What it holds: the modules for every Python 3, its copyright and changelog, nothing else.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$' | sort >"$tmp/contents"
for f in "$build"/python/tracetext/*.py "$build/python/tracetext/py.typed"; do
  echo "$site/$(basename "$f")"
done >"$tmp/expected"
printf '%s\n' /usr/share/doc/python3-tracetext/copyright \
  /usr/share/doc/python3-tracetext/changelog.gz >>"$tmp/expected"
sort -o "$tmp/expected" "$tmp/expected"
diff "$tmp/expected" "$tmp/contents" || fail "the package holds other files than these"
[ "$(dpkg-deb -f "$deb" Architecture)" = all ] || fail "not Architecture: all"
depends=$(dpkg-deb -f "$deb" Depends)
for dependency in python3:any python3-numpy "libtracetext1 (= $version)"; do
  grep -qF "$dependency" <<<"$depends" || fail "Depends lacks $dependency: $depends"
done
dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||; /^$/d' | sort | tr '\n' ' ' >"$tmp/control"
[ "$(cat "$tmp/control")" = "control md5sums postinst prerm " ] ||
  fail "control members: $(cat "$tmp/control")"

lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$tmp/lintian.log" 2>&1 ||
  { cat "$tmp/lintian.log"; fail "lintian reports errors or warnings"; }
grep -E '^[EW]:' "$tmp/lintian.log" && fail "lintian reports errors or warnings"

# With the library's package where CPack makes it; until then, against the built library.
library_deb=$(ls "$tmp"/pkg/libtracetext1_*.deb 2>/dev/null | head -n 1 || true)
library=()
if [ -n "$library_deb" ]; then
  dpkg -i "$library_deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -i libtracetext1"; }
  installed+=(libtracetext1)
  force=()
else
  echo "no libtracetext1 package: installing without it, reading through the built library"
  library=("TRACETEXT_LIBRARY=$build/src/library/libtracetext.so.1")
  force=(--force-depends)
fi
dpkg -i "${force[@]}" "$deb" >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -i failed"; }
installed=(python3-tracetext "${installed[@]}")
[ "$(installed_status python3-tracetext)" = installed ] || fail "not installed"
[ -n "$(find "$site" -name '*.pyc' -print -quit)" ] || fail "postinst compiled nothing"

# A new shell with nothing of the build in it: Debian's python3 finds the module on its own.
"$build/bench/tracetext-gen" --records --seed=5 300000 "$tmp/rec.rmd"
"$build/src/cli/tracetext-cli" -q -o "$tmp/rec.npy" "$tmp/rec.rmd"
cat >"$tmp/check.py" <<'PY'
import sys
import numpy as np
import tracetext

assert tracetext.__file__ == "/usr/lib/python3/dist-packages/tracetext/__init__.py", tracetext.__file__
with tracetext.open(sys.argv[1]) as rec:
    assert rec.mv[:].tobytes() == np.load(sys.argv[2]).tobytes()
print("imported", tracetext.__version__, "from", tracetext.__file__, "over", tracetext.library_path())
PY
env -i PATH=/usr/bin:/bin HOME="$tmp" "${library[@]}" bash --noprofile --norc -c \
  'cd "$1" && python3 -c "import tracetext" && python3 check.py rec.rmd rec.npy' _ "$tmp" ||
  fail "python3 in a new shell cannot use the installed package"

dpkg -r python3-tracetext >"$tmp/dpkg.log" 2>&1 || { cat "$tmp/dpkg.log"; fail "dpkg -r failed"; }
installed=("${installed[@]:1}")
[ -z "$(installed_status python3-tracetext)" ] || [ "$(installed_status python3-tracetext)" = not-installed ] ||
  fail "dpkg -r left it $(installed_status python3-tracetext)"
[ ! -e "$site" ] || { find "$site"; fail "$site stays after dpkg -r"; }
[ ! -e /usr/share/doc/python3-tracetext ] || fail "/usr/share/doc/python3-tracetext stays after dpkg -r"
echo "python3-tracetext: lintian clean, installed, imported in a new shell, removed"
