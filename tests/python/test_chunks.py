"""Chunks that cover their range exactly once, and envelopes that are NumPy's extremes over the
stated equal shares, both against the converter's npy."""

import numpy as np
import pytest

import tracetext

UNITS = {"mv": "mv", "raw": "samples"}


@pytest.mark.parametrize("name", ["records", "ranges-small", "small", "empty", "corpus-odd_byte"])
def test_chunks_cover_the_range_exactly_once_in_order(name, recordings, converted):
    with tracetext.open(recordings[name]) as rec:
        n = len(rec)
        ranges = [(0, None), (5, n - 5), (-1000, None), (n // 2, n // 2), (n + 3, None), (3, 2)]
        for size in sorted({1, 7, 8192, 8193, 100_000, max(n, 1), n + 1}):
            for unit, fmt in UNITS.items():
                for channels in ("both", "a", "b"):
                    whole = converted[name].npy(fmt, channels)
                    # Small chunks over short ranges only: each is a call of its own.
                    for start, stop in ranges if size > 1000 else [(5, 60), (-3, None)]:
                        covered = range(n)[slice(start, stop)]
                        parts = list(rec.chunks(size, unit, start, stop, channels))
                        firsts = [first for first, _ in parts]
                        assert firsts == list(range(covered.start, covered.stop, size))
                        assert all(len(a) == size for _, a in parts[:-1])
                        assert all(0 < len(a) <= size for _, a in parts)
                        got = np.concatenate([a for _, a in parts]) if parts else whole[:0]
                        expect = whole[covered.start : covered.stop]
                        assert got.dtype == whole.dtype and got.tobytes() == expect.tobytes()


def test_chunks_of_a_channel_and_a_size_that_is_no_count(recordings, converted):
    with tracetext.open(recordings["signal"]) as rec:
        parts = list(rec.b.chunks(50_000, "raw", 10, 120_010))
        assert [first for first, _ in parts] == [10, 50_010, 100_010]
        got = np.concatenate([a for _, a in parts])
        assert got.tobytes() == converted["signal"].npy("samples", "b")[10:120_010].tobytes()
        for wrong in (0, -1, 1.5, "10"):
            with pytest.raises(ValueError):
                rec.chunks(wrong)
        with pytest.raises(ValueError):
            rec.chunks(10, unit="volts")
        with pytest.raises(ValueError):
            rec.chunks(10, channels="c")


def numpy_envelope(values, start, stop, columns):
    """NumPy's extremes of each column's samples start + floor(c * n / columns) <= i < start +
    floor((c + 1) * n / columns), n = stop - start; NaN for a column without any."""
    n = stop - start
    c = np.arange(columns + 1, dtype=np.int64)
    edges = c * n // columns
    some = edges[1:] > edges[:-1]
    part = values[start:stop].astype(np.float64)
    shape = (columns,) + part.shape[1:]
    low, high = np.full(shape, np.nan), np.full(shape, np.nan)
    if n:
        low[some] = np.minimum.reduceat(part, edges[:-1][some], axis=0)
        high[some] = np.maximum.reduceat(part, edges[:-1][some], axis=0)
    return low, high


@pytest.mark.parametrize("name", ["records", "ranges", "signal", "small", "corpus-extreme_scale"])
def test_an_envelope_is_the_extremes_of_each_equal_share(name, recordings, converted):
    with tracetext.open(recordings[name]) as rec:
        n = len(rec)
        ranges = [(0, n), (1, n - 1), (8191, 3 * 8192 + 1), (n // 3, n // 3 + 5), (7, 7)]
        for start, stop in [(min(a, n), min(b, n)) for a, b in ranges]:
            for columns in (1, 2, 7, 800, 2000, stop - start + 3):
                for unit, fmt in UNITS.items():
                    for channels in ("both", "a", "b"):
                        values = converted[name].npy(fmt, channels)
                        want = numpy_envelope(values, start, stop, columns)
                        low, high = rec.envelope(columns, start, stop, unit, channels)
                        assert low.shape == want[0].shape and low.dtype == np.float64
                        assert np.array_equal(low, want[0], equal_nan=True)
                        assert np.array_equal(high, want[1], equal_nan=True)


def test_an_envelope_of_a_channel_and_its_arguments(recordings, converted):
    with tracetext.open(recordings["signal"]) as rec:
        env = rec.a.envelope(10, -10_000)
        n = len(rec)
        want = numpy_envelope(converted["signal"].npy("mv", "a"), n - 10_000, n, 10)
        assert np.array_equal(env.minimum, want[0]) and np.array_equal(env.maximum, want[1])
        for wrong in (0, -3, 2**32, 2.5):
            with pytest.raises(ValueError):
                rec.envelope(wrong)
