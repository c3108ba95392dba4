"""Failures as a Python user meets them: tracetext.Error, an OSError with the system's errno and
the converter's words for a recording that cannot be opened; a closed recording; Ctrl+C and a
progress function that stop an opening."""

import errno
import os
import pickle
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
from pathlib import Path

import numpy as np
import pytest

import tracetext
from helpers import CLI, GEN, run

SETPRIV = "/usr/bin/setpriv"


def converter_message(path, user=()):
    """What the converter says of a file it cannot open, without its name's prefix."""
    r = subprocess.run([*user, str(CLI), "--info", str(path)], capture_output=True)
    assert r.returncode == 1
    return r.stderr.decode().strip().split(": ", 1)[1]


def test_a_missing_file(tmp_path):
    path = tmp_path / "missing.rmd"
    with pytest.raises(tracetext.Error) as e:
        tracetext.open(path)
    assert isinstance(e.value, OSError)
    assert e.value.errno == errno.ENOENT and e.value.strerror == os.strerror(errno.ENOENT)
    assert e.value.filename == str(path) and e.value.status == 1
    assert str(e.value) == converter_message(path)
    assert str(e.value) == "Unable to open %s (No such file or directory)" % path


def test_a_folder(tmp_path):
    with pytest.raises(tracetext.Error) as e:
        tracetext.open(tmp_path)
    assert e.value.errno == errno.EISDIR
    assert str(e.value) == converter_message(tmp_path)


def test_an_unreadable_file_for_an_ordinary_user(recordings):
    # As root every file is readable: the user's view needs the user.
    assert os.path.exists(SETPRIV), "util-linux's setpriv is not installed"
    folder = Path(tempfile.mkdtemp(prefix="tracetext-unreadable-"))
    try:
        folder.chmod(0o755)
        path = folder / "rec.rmd"
        shutil.copy(recordings["small"], path)
        path.chmod(0o000)
        # The package and the library in use where that user can reach them.
        shutil.copytree(Path(tracetext.__file__).parent, folder / "tracetext")
        beside = folder / "tracetext" / Path(tracetext.library_path()).name
        if not beside.exists():
            shutil.copy(tracetext.library_path(), folder / "tracetext" / "libtracetext.so.1")
        user = [SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"]
        user = user if os.getuid() == 0 else []
        child = """
import sys, tracetext
try:
    tracetext.open(sys.argv[1])
except tracetext.Error as e:
    print(type(e).__mro__[1].__name__, e.errno, e.status, e, sep="|")
"""
        env = dict(os.environ, PYTHONPATH=str(folder))
        env.pop("TRACETEXT_LIBRARY", None)
        out = run([*user, sys.executable, "-c", child, path], env=env).decode().strip()
        assert out == "OSError|%d|1|%s" % (errno.EACCES, converter_message(path, user))
        assert "Permission denied" in out
    finally:
        shutil.rmtree(folder)


def test_a_closed_recording_is_refused_by_every_call(recordings, tmp_path):
    rec = tracetext.open(recordings["small"])
    a = rec.a
    rec.close()
    rec.close()
    assert rec.closed
    calls = [
        lambda: rec.mv[0:3], lambda: rec.raw[0], lambda: a.mv[:], lambda: rec.calibrations,
        lambda: rec.info(), lambda: rec.envelope(3), lambda: rec.chunks(10),
        lambda: rec.to_pandas(), lambda: rec.export(tmp_path / "x.txt"), lambda: rec.__enter__(),
    ]
    for call in calls:
        with pytest.raises(tracetext.Error, match="is closed"):
            call()
    assert len(rec) > 0 and "closed" in repr(rec)
    assert os.listdir(tmp_path) == []


def test_a_with_block_closes_and_chunks_stop_at_a_close(recordings):
    with tracetext.open(recordings["records"]) as rec:
        chunks = rec.chunks(1000)
        next(chunks)
    assert rec.closed
    with pytest.raises(tracetext.Error, match="is closed"):
        next(chunks)


def test_ctrl_c_stops_an_opening(recordings):
    def press_ctrl_c(done, total):
        os.kill(os.getpid(), signal.SIGINT)

    with pytest.raises(KeyboardInterrupt):
        tracetext.open(recordings["records"], progress=press_ctrl_c)
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    with pytest.raises(tracetext.Error) as e:
        tracetext.open(recordings["records"], progress=lambda done, total: False)
    assert e.value.status == 8 and "cancelled" in str(e.value)

    class Stop(Exception):
        pass

    def stop(done, total):
        raise Stop()

    with pytest.raises(Stop):
        tracetext.open(recordings["records"], progress=stop)


def test_ctrl_c_from_outside_ends_a_long_opening(tmp_path):
    # A child that opens a large recording again and again; SIGINT once it is under way must end
    # it with KeyboardInterrupt, never be swallowed by the callback that C calls.
    path = tmp_path / "big.rmd"
    run([GEN, 64 << 20, path])
    child = """
import sys, tracetext
def started(done, total):
    global told
    if not told:
        told = print("started", flush=True) or True
told = False
while True:
    tracetext.open(sys.argv[1], progress=started).close()
"""
    p = subprocess.Popen([sys.executable, "-c", child, str(path)], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE)
    try:
        ready, _, _ = select.select([p.stdout], [], [], 60)
        assert ready and p.stdout.readline() == b"started\n"
        p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=60)
    finally:
        p.kill()
        p.wait()
    # Ended as Python ends on an uncaught KeyboardInterrupt: by SIGINT itself.
    assert p.returncode == -signal.SIGINT
    assert err.decode().rstrip().endswith("KeyboardInterrupt"), err.decode()
    assert b"Exception ignored" not in err


def test_an_error_travels_whole(tmp_path):
    with pytest.raises(tracetext.Error) as e:
        tracetext.open(tmp_path / "missing.rmd")
    back = pickle.loads(pickle.dumps(e.value))
    assert (str(back), back.errno, back.filename, back.status) == (
        str(e.value), e.value.errno, e.value.filename, e.value.status)


def test_threads_read_one_recording_at_once_and_a_close_waits_for_them(recordings, converted):
    want = converted["records"].npy("mv")
    rec = tracetext.open(recordings["records"])
    failures = []

    def reader(seed):
        rng = np.random.default_rng(seed)
        for _ in range(200):
            a = int(rng.integers(0, len(rec)))
            b = min(len(rec), a + int(rng.integers(0, 5000)))
            try:
                if rec.mv[a:b].tobytes() != want[a:b].tobytes():
                    failures.append((a, b))
            except tracetext.Error as e:
                assert "is closed" in str(e)
                return

    threads = [threading.Thread(target=reader, args=(s,)) for s in range(4)]
    for t in threads:
        t.start()
    rec.close()
    for t in threads:
        t.join()
    assert failures == []
