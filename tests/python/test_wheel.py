"""The wheel that scripts/package-wheel.sh makes: its members and their RECORD, installed by pip
without an index into a fresh virtual environment, and used there with nothing else set."""

import base64
import csv
import hashlib
import io
import os
import subprocess
import sys
import zipfile
from pathlib import Path

import tracetext
from helpers import BUILD, SOURCE, run

PYTHON_FILES = {"__init__.py", "_dask.py", "_errors.py", "_indexing.py", "_native.py",
                "_recording.py", "_texts.py", "_times.py", "_version.py", "py.typed"}


def check_record(z):
    """Every member is in RECORD with its hash and size, and RECORD names nothing else."""
    info = "tracetext-%s.dist-info/" % tracetext.__version__
    rows = list(csv.reader(io.StringIO(z.read(info + "RECORD").decode())))
    assert sorted(r[0] for r in rows) == sorted(z.namelist())
    for name, digest, size in rows:
        if name.endswith("RECORD"):
            continue
        data = z.read(name)
        want = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert (digest, int(size)) == ("sha256=" + want, len(data)), name
    return info


def test_the_wheel_installs_into_a_fresh_environment_and_reads_as_the_converter(
        tmp_path, recordings, converted):
    wheel = Path(run(["bash", SOURCE / "scripts" / "package-wheel.sh", BUILD, tmp_path / "dist"])
                 .decode().strip())
    assert wheel.name == "tracetext-%s-py3-none-linux_x86_64.whl" % tracetext.__version__
    with zipfile.ZipFile(wheel) as z:
        info = check_record(z)
        names = set(z.namelist())
        assert {"tracetext/" + f for f in PYTHON_FILES | {"libtracetext.so.1"}} <= names
        assert "Tag: py3-none-linux_x86_64" in z.read(info + "WHEEL").decode()
        assert "Requires-Dist: numpy" in z.read(info + "METADATA").decode().splitlines()
        assert z.read("tracetext/libtracetext.so.1")[:4] == b"\x7fELF"
        assert not [n for n in names if "__pycache__" in n]

    venv = tmp_path / "venv"
    run([sys.executable, "-m", "venv", "--system-site-packages", venv])
    clean = {"PATH": "/usr/bin:/bin", "HOME": str(tmp_path), "PIP_DISABLE_PIP_VERSION_CHECK": "1",
             "LC_ALL": "C.UTF-8"}
    run([venv / "bin" / "python", "-m", "pip", "install", "--no-index", wheel], env=clean)
    child = """
import hashlib, sys, tracetext
with tracetext.open(sys.argv[1]) as rec:
    print(tracetext.__file__)
    print(tracetext.library_path())
    print(hashlib.sha256(rec.mv[:].tobytes()).hexdigest())
"""
    out = run([venv / "bin" / "python", "-c", child, recordings["records"]], env=clean,
              cwd=tmp_path).decode().split()
    site = next((venv / "lib").glob("python3*/site-packages"))
    assert out[0] == str(site / "tracetext" / "__init__.py")
    assert out[1] == str(site / "tracetext" / "libtracetext.so.1")
    assert out[2] == hashlib.sha256(converted["records"].npy("mv").tobytes()).hexdigest()
    # pip removes it again, with nothing left of it.
    run([venv / "bin" / "python", "-m", "pip", "uninstall", "-y", "tracetext"], env=clean)
    assert not (site / "tracetext").exists()
    r = subprocess.run([venv / "bin" / "python", "-c", "import tracetext"], env=clean,
                       cwd=tmp_path, capture_output=True)
    assert r.returncode == 1 and b"No module named 'tracetext'" in r.stderr
    assert os.listdir(tmp_path / "dist") == [wheel.name]
