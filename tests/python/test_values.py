"""The values, the calibration table and the facts against the converter's own outputs: npy bit
for bit, --info=json key for key, on recordings of every kind."""

import random

import numpy as np
import pytest

import tracetext
from helpers import NAMES

UNITS = {"mv": "mv", "raw": "samples"}
BLOCK = 8192  # the index's block of samples; 16 of them make a block of the level above


def values(rec, unit, channel):
    view = rec if channel == "both" else getattr(rec, channel)
    return getattr(view, unit)


def same_bits(got, want):
    assert got.dtype == want.dtype and got.shape == want.shape
    assert got.tobytes() == want.tobytes()


@pytest.mark.parametrize("name", NAMES)
def test_every_value_is_the_converters_npy_bit_for_bit(name, recordings, converted):
    with tracetext.open(recordings[name]) as rec:
        for unit, fmt in UNITS.items():
            for channel in ("both", "a", "b"):
                want = converted[name].npy(fmt, channel)
                assert values(rec, unit, channel).shape == want.shape
                same_bits(values(rec, unit, channel)[:], want)
        same_bits(np.asarray(rec.mv), converted[name].npy("mv"))


def edges(n):
    """Where slices start and end: 0, the end, and around the index's blocks and levels."""
    points = {0, 1, n - 1, n}
    for boundary in (BLOCK, 2 * BLOCK, 16 * BLOCK, 17 * BLOCK, n // 2):
        points.update({boundary - 1, boundary, boundary + 1})
    return sorted(p for p in points if 0 <= p <= n)


@pytest.mark.parametrize("name", ["plain", "records", "ranges", "signal", "records-seed7"])
def test_slices_at_edges_and_random_places_are_the_npys_rows(name, recordings, converted):
    rng = random.Random(name)
    with tracetext.open(recordings[name]) as rec:
        n = len(rec)
        points = edges(n)
        ranges = [(a, b) for a in points for b in points if a <= b]
        starts = rng.sample(range(n), 40)
        ranges += [(a, min(n, a + rng.choice([1, 999, 1000, 9000]))) for a in starts]
        for unit, fmt in UNITS.items():
            both = converted[name].npy(fmt, "both")
            single = {c: converted[name].npy(fmt, c) for c in "ab"}
            for a, b in ranges:
                same_bits(getattr(rec, unit)[a:b], both[a:b])
                for c in "ab":
                    same_bits(values(rec, unit, c)[a:b], single[c][a:b])


def converter_changes(conv, channel, changes):
    """A channel's every calibration change as the converter lists them: --info lists the first
    ten of a range, so the ranges start at the last change listed until all are seen (a range's
    first sample is compared with the defaults, so only the changes after it are new)."""
    listed = list(conv.info()[channel]["first_changes"])
    while len(listed) < changes:
        start = listed[-1]["sample"]
        more = conv.info("--from=%d" % start)[channel]["first_changes"]
        new = [c for c in more if c["sample"] > start]
        assert new, "the converter lists no change after sample %d" % start
        listed += new
    return listed


@pytest.mark.parametrize(
    "name", [n for n in NAMES if n not in ("records", "ranges")]
)
def test_the_calibration_table_is_the_converters_changes(name, recordings, converted):
    conv = converted[name]
    with tracetext.open(recordings[name]) as rec:
        table = rec.calibrations
        assert table.dtype == tracetext.CALIBRATION_DTYPE
        assert np.all(np.diff(table["sample"].astype(np.int64)) >= 0)
        for channel in ("a", "b"):
            changes = converter_changes(conv, channel, conv.info()[channel]["changes"])
            want = [(c["sample"], c["offset"], c["scale_mv"]) for c in changes]
            if not want or want[0][0] != 0:
                want.insert(0, (0, 128, 1000.0))
            mine = getattr(rec, channel).calibrations
            assert list(mine["channel"]) == [channel.upper()] * len(mine)
            got = [(int(s), int(o), float(k)) for _, s, o, k in mine.tolist()]
            assert got == want
            # The table is what the millivolts are made of.
            if len(rec):
                raw = getattr(rec, channel).raw[:].astype(np.int64)
                at = np.searchsorted(mine["sample"], np.arange(len(rec)), side="right") - 1
                mv = (raw - mine["offset"][at]) * mine["scale_mv"][at]
                assert np.allclose(getattr(rec, channel).mv[:], mv, rtol=1e-12, atol=1e-3)


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("rate", [None, "44100", "3", "2.5M", "0.5", "7"])
def test_info_is_the_converters_info_json(name, rate, recordings, converted):
    options = ("--rate=" + rate,) if rate else ()
    want = converted[name].info(*options)
    with tracetext.open(str(recordings[name]), rate=rate) as rec:
        got = rec.info()
        for channel in ("a", "b"):
            # Every change, where the converter lists the first ten.
            assert len(got[channel]["first_changes"]) == got[channel]["changes"]
            got[channel]["first_changes"] = got[channel]["first_changes"][:10]
        assert list(got) == list(want)
        assert got == want
        assert len(rec) == want["samples"]


def test_info_names_the_file_as_the_converter_does(tmp_path, recordings):
    # Bytes that are not UTF-8 are each U+FFFD in "file" and kept in "file_bytes".
    from helpers import cli
    import json
    import os

    name = tmp_path / os.fsdecode(b"r\xe9c \xe2\x82 \xf0\x9f\x98\x80\x01.rmd")
    name.write_bytes(recordings["small"].read_bytes())
    want = json.loads(cli("--info=json", name))
    with tracetext.open(name) as rec:
        got = rec.info()
    assert (got["file"], got["file_bytes"]) == (want["file"], want["file_bytes"])
    with tracetext.open(os.fsencode(name)) as rec:
        assert rec.info()["file_bytes"] == want["file_bytes"]
