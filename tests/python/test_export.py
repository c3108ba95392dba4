"""export writes what the converter writes for the same range and options, byte for byte; it
stops for Ctrl+C and its progress function, leaving nothing, and says what it refuses."""

import os
import signal

import pytest

import tracetext
from helpers import cli

# The options as export takes them, and as the converter's command line says them.
CASES = [
    ("text", {}, []),
    (None, {"header": True, "index": True}, ["--header", "--index"]),
    ("csv", {"decimal": ",", "separator": "semicolon"},
     ["-t", "csv", "-d", ",", "-s", "semicolon"]),
    ("npy", {}, ["-t", "npy"]),
    ("npy", {"format": "samples", "channel": "a"}, ["-t", "npy", "-f", "samples", "-c", "a"]),
    ("wav", {"rate": 44100}, ["-t", "wav", "--rate=44100"]),
    ("svg", {"size": "900x420", "rate": "2.5M"}, ["-t", "svg", "--size=900x420", "--rate=2.5M"]),
    ("text", {"reduce": 100, "header": True}, ["--reduce=100", "--header"]),
    ("npy", {"reduce_to": 1000}, ["-t", "npy", "--reduce-to=1000"]),
    ("text", {"format": "samples", "channel": "b", "separator": "space", "index": False},
     ["-f", "samples", "-c", "b", "-s", "space"]),
]
EXTENSIONS = {"text": "txt", "csv": "csv", "npy": "npy", "wav": "wav", "svg": "svg", None: "txt"}


@pytest.mark.parametrize("kind, options, words", CASES)
@pytest.mark.parametrize("start, stop", [(0, None), (1000, 23456), (-5000, None), (10, 10)])
def test_an_export_is_the_converters_file(kind, options, words, start, stop, recordings, tmp_path):
    path = str(recordings["records-seed7"])
    with tracetext.open(path) as rec:
        n = len(rec)
        first = range(n)[start:stop].start
        last = range(n)[start:stop].stop
        ext = EXTENSIONS[kind]
        mine, theirs = tmp_path / ("mine." + ext), tmp_path / ("theirs." + ext)
        rec.export(mine, kind, start, stop, **options)
        cli("-q", *words, "--from=%d" % first, "--to=%d" % last, "-o", theirs, path)
        assert mine.read_bytes() == theirs.read_bytes()


def test_the_recordings_rate_is_the_exports_unless_said(recordings, tmp_path):
    path = str(recordings["signal"])
    with tracetext.open(path, rate="44.1k") as rec:
        rec.export(tmp_path / "timed.txt", stop=1000)
        rec.export(tmp_path / "untimed.txt", stop=1000, rate=None)
        rec.export(tmp_path / "other.txt", stop=1000, rate=8000)
    cli("-q", "--rate=44.1k", "--to=1000", "-o", tmp_path / "timed-cli.txt", path)
    cli("-q", "--to=1000", "-o", tmp_path / "untimed-cli.txt", path)
    cli("-q", "--rate=8000", "--to=1000", "-o", tmp_path / "other-cli.txt", path)
    for name in ("timed", "untimed", "other"):
        mine, theirs = tmp_path / (name + ".txt"), tmp_path / (name + "-cli.txt")
        assert mine.read_bytes() == theirs.read_bytes()


def test_progress_runs_from_nothing_to_all(recordings, tmp_path):
    calls = []
    with tracetext.open(recordings["records"]) as rec:
        rec.export(tmp_path / "out.npy", progress=lambda done, total: calls.append((done, total)))
    total = calls[-1][1]
    assert calls[0] == (0, total) and calls[-1] == (total, total) and total > 0
    assert all(a[0] <= b[0] for a, b in zip(calls, calls[1:]))


def test_ctrl_c_stops_an_export_and_leaves_nothing(recordings, tmp_path):
    out = tmp_path / "out.txt"
    out.write_bytes(b"kept")

    def press_ctrl_c(done, total):
        if done:
            os.kill(os.getpid(), signal.SIGINT)

    with tracetext.open(recordings["records"]) as rec:
        with pytest.raises(KeyboardInterrupt):
            rec.export(out, progress=press_ctrl_c)
        assert out.read_bytes() == b"kept"
        # A False from progress stops it too, as an Error saying so.
        with pytest.raises(tracetext.Error) as stopped:
            rec.export(out, progress=lambda done, total: False)
        assert stopped.value.status == 8 and tracetext.STATUS[8] == "cancelled"
    assert sorted(os.listdir(tmp_path)) == ["out.txt"]
    assert out.read_bytes() == b"kept"
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


def test_what_the_converter_refuses_is_an_error_in_its_words(recordings, tmp_path):
    path = recordings["small"]
    with tracetext.open(path) as rec:
        with pytest.raises(tracetext.Error, match="invalid format 'volts'"):
            rec.export(tmp_path / "x.txt", format="volts")
        with pytest.raises(tracetext.Error, match="--rate"):
            rec.export(tmp_path / "x.wav")
        with pytest.raises(tracetext.Error, match="it is the input"):
            rec.export(path)
        with pytest.raises(tracetext.Error) as missing:
            rec.export(tmp_path / "no" / "such" / "x.txt")
        assert missing.value.errno is not None and "Unable to create" in str(missing.value)
        with pytest.raises(TypeError):
            rec.export(tmp_path / "x.txt", to=5)
    assert os.listdir(tmp_path) == []
