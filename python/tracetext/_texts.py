"""The size of the converter's text output, reckoned without writing it.

A millivolt text is the value (sample - offset) x scale, with scale = K / 32 mV per step,
rounded to a thousandth (ties to even) and then to fifteen significant digits (halves away from
zero), without trailing zeros, exponent or "-0". Its length follows from the thousandths alone.
"""

from __future__ import annotations

from typing import Callable, Sequence

import numpy as np

_POWERS = [10**k for k in range(1, 16)]
# The length of a fraction's text of 0..999 thousandths, its separator counted: none for 0.
_FRACTION_LENGTH = np.array(
    [0 if f == 0 else 2 if f % 100 == 0 else 3 if f % 10 == 0 else 4 for f in range(1000)],
    dtype=np.int64,
)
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
    x = np.asarray(raw, dtype=np.int64) - offset
    x *= np.asarray(k, dtype=np.int64) * 125  # 4 x thousandths, below 2^55
    q = x >> 2
    x &= 3
    x += q & 1
    q += x > 2  # a remainder of 3, or of 2 with the quotient odd, rounds up
    m = np.abs(q)
    if m.size and m.max() >= 10**15:  # fifteen significant digits, halves away from zero
        big = m >= 10**15
        m = np.where(big, (m + 5) // 10 * 10, m)
        q = np.where(q < 0, -m, m)
    return q


def _parts(t: np.ndarray):
    m = np.abs(t)
    whole = m // 1000
    return whole, m - whole * 1000


def text_lengths(t: np.ndarray) -> np.ndarray:
    """The length of each millivolt text of t thousandths."""
    whole, fraction = _parts(t)
    length = _FRACTION_LENGTH[fraction] + (t < 0) + 1
    for power in _POWERS:
        length += whole >= power
    return length


def text_bytes(t: np.ndarray) -> int:
    """The bytes the millivolt texts of t thousandths take together."""
    if t.size == 0:
        return 0
    whole, fraction = _parts(t)
    total = t.size + np.count_nonzero(t < 0) + int(_FRACTION_LENGTH[fraction].sum())
    top = int(whole.max())
    for power in _POWERS:
        if power > top:
            break
        total += np.count_nonzero(whole >= power)
    return int(total)


def _channel_bytes(
    values: np.ndarray, offsets: np.ndarray, ks: np.ndarray, lengths: np.ndarray
) -> int:
    """The bytes of one channel's texts in a piece: values its raw samples, and for each run of
    one calibration in it the offset, K and length. A few distinct calibrations are counted by
    value (a table of 256 lengths each), many by sample."""
    keys = offsets * 2**33 + ks
    distinct, which = np.unique(keys, return_inverse=True)
    if distinct.size * 256 <= values.size:
        tables = text_lengths(thousandths(np.arange(256)[np.newaxis, :],
                                          (distinct >> 33)[:, np.newaxis],
                                          (distinct & (2**33 - 1))[:, np.newaxis]))
        index = np.repeat(which.astype(np.int64) * 256, lengths) + values
        counts = np.bincount(index, minlength=distinct.size * 256)
        return int(counts @ tables.ravel())
    return text_bytes(thousandths(values, np.repeat(offsets, lengths), np.repeat(ks, lengths)))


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
            first = int(np.searchsorted(starts, p, side="right")) - 1
            last = int(np.searchsorted(starts, q, side="left"))
            edges = np.concatenate(([p], starts[first + 1 : last], [q]))
            total += _channel_bytes(raw[:, channel], offsets[first:last], ks[first:last],
                                    np.diff(edges))
    return total
