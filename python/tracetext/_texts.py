"""The size of the converter's text output, reckoned without writing it.

A millivolt text is the value (sample - offset) x scale, with scale = K / 32 mV per step,
rounded to a thousandth (ties to even) and then to fifteen significant digits (halves away from
zero), without trailing zeros, exponent or "-0". Its length follows from the thousandths alone.
"""

from __future__ import annotations

from typing import Callable, Sequence

import numpy as np

_POWERS = np.array([10**k for k in range(1, 16)], dtype=np.int64)
# Segments of one calibration in a piece up to this count are counted by value, not by sample.
_FEW_SEGMENTS = 8
PIECE = 1 << 20


def steps_of(scale_mv: np.ndarray) -> np.ndarray:
    """K of each scale K / 32, exact: every scale a record sets is one."""
    k = np.asarray(scale_mv, dtype=np.float64) * 32.0
    whole = np.rint(k)
    if not np.array_equal(whole, k) or np.any(whole < 0) or np.any(whole > 2**32 - 1):
        raise ValueError("a scale that no record sets")
    return whole.astype(np.int64)


def thousandths(raw: np.ndarray, offset, k) -> np.ndarray:
    """The thousandths of a millivolt the text of each raw sample writes (int64)."""
    d = np.asarray(raw, dtype=np.int64) - np.asarray(offset, dtype=np.int64)
    x = d * (np.asarray(k, dtype=np.int64) * 125)  # 4 x thousandths, below 2^55
    q = x >> 2
    r = x & 3
    t = q + ((r + (q & 1)) > 2)
    m = np.abs(t)
    big = m >= 10**15
    if np.any(big):
        m = np.where(big, (m + 5) // 10 * 10, m)
        t = np.where(t < 0, -m, m)
    return t


def text_lengths(t: np.ndarray) -> np.ndarray:
    """The length of each millivolt text of t thousandths."""
    m = np.abs(t)
    whole = m // 1000
    fraction = m - whole * 1000
    digits = 1 + np.searchsorted(_POWERS, whole, side="right")
    fraction_length = np.where(
        fraction == 0, 0, np.where(fraction % 100 == 0, 2, np.where(fraction % 10 == 0, 3, 4))
    )
    return (t < 0) + digits + fraction_length


def _value_table(offset: int, k: int) -> np.ndarray:
    return text_lengths(thousandths(np.arange(256), offset, k))


def millivolt_text_bytes(
    read_raw: Callable[[int, int], np.ndarray],
    samples: int,
    tables: Sequence[np.ndarray],
) -> int:
    """The bytes the millivolt texts of both channels take, over all samples: read_raw(start,
    count) gives the raw samples (count, 2), tables each channel's calibration table (fields
    sample, offset, scale_mv)."""
    total = 0
    columns = []
    for table in tables:
        starts = np.asarray(table["sample"], dtype=np.int64)
        columns.append((starts, np.asarray(table["offset"], np.int64), steps_of(table["scale_mv"])))
    for p in range(0, samples, PIECE):
        q = min(p + PIECE, samples)
        raw = read_raw(p, q - p)
        for channel, (starts, offsets, ks) in enumerate(columns):
            values = raw[:, channel]
            first = int(np.searchsorted(starts, p, side="right")) - 1
            last = int(np.searchsorted(starts, q, side="left"))
            edges = np.concatenate(([p], starts[first + 1 : last], [q])) - p
            if last - first <= _FEW_SEGMENTS:
                for j in range(last - first):
                    counts = np.bincount(values[edges[j] : edges[j + 1]], minlength=256)
                    total += int(counts @ _value_table(offsets[first + j], ks[first + j]))
            else:
                lengths = np.diff(edges)
                offset = np.repeat(offsets[first:last], lengths)
                k = np.repeat(ks[first:last], lengths)
                total += int(text_lengths(thousandths(values, offset, k)).sum())
    return total
