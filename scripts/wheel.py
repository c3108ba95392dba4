#!/usr/bin/env python3
"""Makes a wheel of the Python package built in BUILD_DIR (BUILD_DIR/python/tracetext, the
library beside it) in OUT_DIR and prints its name: linux_x86_64 with libtracetext.so.1 inside
(stripped), or, from a Windows build, win_amd64 with tracetext.dll and the compiler's runtime
DLLs it imports. The same build gives the same bytes (times from SOURCE_DATE_EPOCH, else the
package's sources).
Usage: scripts/wheel.py BUILD_DIR OUT_DIR (scripts/package-wheel.sh builds first)"""

import base64
import csv
import hashlib
import io
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

MINGW = "x86_64-w64-mingw32"
SUMMARY = "Roll mode data recordings (.rmd) in NumPy, pandas and Dask, read in place"


def version_of(package):
    text = (package / "_version.py").read_text()
    return re.search(r'__version__ = "([^"]+)"', text).group(1)


def dll_imports(dll):
    out = subprocess.run([MINGW + "-objdump", "-p", str(dll)], check=True, capture_output=True,
                         text=True).stdout
    return re.findall(r"DLL Name: (\S+)", out)


def runtime_dll(name):
    """The toolchain's file of an imported DLL, or None for one of the system's."""
    found = subprocess.run([MINGW + "-g++-posix", "-print-file-name=" + name],
                           capture_output=True, text=True).stdout.strip()
    return Path(found).resolve() if found != name and Path(found).is_file() else None


def windows_libraries(package):
    """tracetext.dll and every runtime DLL it needs that Windows does not have."""
    files, todo = {"tracetext.dll": package / "tracetext.dll"}, [package / "tracetext.dll"]
    while todo:
        for name in dll_imports(todo.pop()):
            path = runtime_dll(name)
            if path is not None and name not in files:
                files[name] = path
                todo.append(path)
    return files


def stripped(path, strip, folder):
    copy = Path(folder) / path.name
    shutil.copyfile(path, copy)
    if shutil.which(strip):
        subprocess.run([strip, "--strip-unneeded", str(copy)], check=True)
    return copy


def metadata(version):
    return "\n".join([
        "Metadata-Version: 2.1",
        "Name: tracetext",
        "Version: " + version,
        "Summary: " + SUMMARY,
        "Author: Vestrel",
        "License: All rights reserved",
        "Requires-Python: >=3.8",
        "Requires-Dist: numpy",
        "Provides-Extra: pandas",
        'Requires-Dist: pandas; extra == "pandas"',
        "Provides-Extra: dask",
        'Requires-Dist: dask[array]; extra == "dask"',
        "",
        "The samples of roll mode data recordings in NumPy arrays, read in place through the",
        "library libtracetext that this wheel carries: tracetext.open(path) and rec.mv[i:j].",
        "",
    ])


def main():
    build, out = Path(sys.argv[1]), Path(sys.argv[2])
    package = build / "python" / "tracetext"
    if not (package / "__init__.py").is_file():
        sys.exit("no built package in %s (scripts/package-wheel.sh builds it)" % package)
    version = version_of(package)
    sources = sorted(p for p in package.iterdir() if p.suffix == ".py" or p.name == "py.typed")
    with tempfile.TemporaryDirectory() as scratch:
        if (package / "tracetext.dll").is_file():
            tag = "win_amd64"
            libraries = {n: stripped(p, MINGW + "-strip", scratch)
                         for n, p in windows_libraries(package).items()}
        elif (package / "libtracetext.so.1").is_file():
            tag = "linux_" + platform.machine()
            library = stripped(package / "libtracetext.so.1", "strip", scratch)
            libraries = {"libtracetext.so.1": library}
        else:
            sys.exit("no library beside the package in %s" % package)
        epoch = int(os.environ.get("SOURCE_DATE_EPOCH") or max(p.stat().st_mtime for p in sources))
        stamp = time.gmtime(max(epoch, 315532800))[:6]  # a zip's times start in 1980
        info = "tracetext-%s.dist-info" % version
        entries = [("tracetext/" + p.name, p.read_bytes(), 0o644) for p in sources]
        entries += [("tracetext/" + n, p.read_bytes(), 0o755) for n, p in sorted(libraries.items())]
        entries += [
            (info + "/METADATA", metadata(version).encode(), 0o644),
            (info + "/WHEEL", ("Wheel-Version: 1.0\nGenerator: tracetext scripts/wheel.py\n"
                               "Root-Is-Purelib: false\nTag: py3-none-%s\n" % tag).encode(), 0o644),
            (info + "/top_level.txt", b"tracetext\n", 0o644),
        ]
        record = io.StringIO()
        writer = csv.writer(record, lineterminator="\n")
        for name, data, _ in entries:
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            writer.writerow([name, "sha256=" + digest, len(data)])
        writer.writerow([info + "/RECORD", "", ""])
        entries.append((info + "/RECORD", record.getvalue().encode(), 0o644))
        out.mkdir(parents=True, exist_ok=True)
        wheel = out / ("tracetext-%s-py3-none-%s.whl" % (version, tag))
        partial = wheel.with_name(wheel.name + ".part")
        with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data, mode in entries:
                member = zipfile.ZipInfo(name, stamp)
                member.external_attr = (0o100000 | mode) << 16
                member.compress_type = zipfile.ZIP_DEFLATED
                z.writestr(member, data)
        partial.replace(wheel)
    print(wheel)


if __name__ == "__main__":
    main()
