#!/usr/bin/env bash
# The win_amd64 wheel of a Windows build, looked into (it cannot run here): the package's
# files, tracetext.dll as a 64-bit Windows DLL that exports every call the package makes, each
# DLL it imports either inside the wheel or one of Windows' own, and a RECORD that holds.
# Usage: wheel_win_test.sh SOURCE_DIR BUILD_DIR
set -Eeuo pipefail
trap 'echo "failed at line $LINENO: $BASH_COMMAND" >&2' ERR
src=$1 build=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
wheel=$(bash "$src/scripts/package-wheel.sh" "$build" "$tmp/dist")
mkdir "$tmp/x"
/usr/bin/python3 - "$wheel" "$tmp/x" "$src/python/tracetext" <<'PY'
import base64, csv, hashlib, io, re, subprocess, sys, zipfile
from pathlib import Path

wheel, out, package = Path(sys.argv[1]), Path(sys.argv[2]), Path(sys.argv[3])
version = re.search(r'__version__ = "([^"]+)"', (package / "_version.py").read_text()).group(1)
assert wheel.name == "tracetext-%s-py3-none-win_amd64.whl" % version, wheel.name
z = zipfile.ZipFile(wheel)
names = set(z.namelist())
info = "tracetext-%s.dist-info/" % version
assert "Tag: py3-none-win_amd64" in z.read(info + "WHEEL").decode()
sources = {p.name for p in package.iterdir() if p.suffix == ".py" or p.name == "py.typed"}
for name in sources:
    assert z.read("tracetext/" + name) == (package / name).read_bytes(), name
rows = list(csv.reader(io.StringIO(z.read(info + "RECORD").decode())))
assert sorted(r[0] for r in rows) == sorted(names)
for name, digest, size in rows:
    if not name.endswith("RECORD"):
        data = z.read(name)
        want = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert (digest, int(size)) == ("sha256=" + want, len(data)), name
z.extractall(out)
dlls = sorted(n.split("/", 1)[1] for n in names if n.lower().endswith(".dll"))
assert "tracetext.dll" in dlls, dlls


def objdump(*args):
    return subprocess.run(["x86_64-w64-mingw32-objdump", *args], check=True,
                          capture_output=True, text=True).stdout


assert "file format pei-x86-64" in objdump("-f", str(out / "tracetext" / "tracetext.dll"))
table = objdump("-p", str(out / "tracetext" / "tracetext.dll"))
exports = set(re.findall(r"^\s*\[\s*\d+\]\s+(tt_\w+)$", table, re.M))
called = set(re.findall(r'"(tt_\w+)"', (package / "_native.py").read_text()))
assert called and called <= exports, called - exports
# Windows' own DLLs: what a 64-bit Windows 7 has in System32.
system = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll", "shell32.dll",
          "ole32.dll", "ws2_32.dll", "bcrypt.dll", "ntdll.dll", "ucrtbase.dll"}
for dll in dlls:
    for imported in re.findall(r"DLL Name: (\S+)", objdump("-p", str(out / "tracetext" / dll))):
        assert imported.lower() in system or imported in dlls, (dll, imported)
print("wheel:", wheel.name, ", ".join(dlls))
PY
