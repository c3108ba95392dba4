"""NumPy's indexing rules for an array of samples that is read, not held.

The first axis (the samples) is resolved here into the samples to read; whatever the index asks
of the read block beyond that is left to NumPy itself, so that the result is the one NumPy
gives for the same index on the whole array.
"""

from __future__ import annotations

import operator
from typing import Any, Optional, Tuple, Union

import numpy as np

# What the first axis asks for: one sample (the axis goes), a slice, or an array of samples.
Rows = Union["One", "Span", "Picked"]


class One:
    """A single sample: the result loses the axis."""

    def __init__(self, index: int):
        self.index = index


class Span:
    """A slice start:stop:step resolved against the length (count samples)."""

    def __init__(self, start: int, stop: int, step: int):
        self.start, self.stop, self.step = start, stop, step
        self.count = len(range(start, stop, step))


class Picked:
    """An array of samples: the sorted distinct ones to read, and where each of the index's
    entries is among them (shaped as the index)."""

    def __init__(self, unique: np.ndarray, where: np.ndarray):
        self.unique, self.where = unique, where


_VALID = (
    "only integers, slices (`:`), ellipsis (`...`), numpy.newaxis (`None`) and integer or "
    "boolean arrays are valid indices"
)


def integer(value: Any) -> Optional[int]:
    """The value as an index integer, or None when it is none (bools are not)."""
    if isinstance(value, (bool, np.bool_)):
        return None
    try:
        return operator.index(value)
    except TypeError:
        return None


def wrap(index: int, size: int, axis: int = 0) -> int:
    """A negative index counted from the end; IndexError out of range, in NumPy's words."""
    if index < -size or index >= size:
        raise IndexError(
            "index %d is out of bounds for axis %d with size %d" % (index, axis, size)
        )
    return index + size if index < 0 else index


def _has_array(key: Tuple[Any, ...]) -> bool:
    return any(
        isinstance(k, (list, np.ndarray)) or (hasattr(k, "__array__") and not np.isscalar(k))
        for k in key
    )


def has_ellipsis(key: Any) -> bool:
    return any(k is Ellipsis for k in key) if isinstance(key, tuple) else key is Ellipsis


def split(key: Any, ndim: int) -> Tuple[Any, Tuple[Any, ...], bool]:
    """The index of the first axis, the rest of the index, and whether a new axis leads it."""
    if not isinstance(key, tuple):
        key = (key,)
    new_axis = False
    if key and key[0] is None:
        if _has_array(key[1:]):
            raise IndexError("a new axis before the samples goes only with slices and integers")
        new_axis = True
        key = key[1:]
    counted = sum(1 for k in key if k is not None and k is not Ellipsis)
    if sum(1 for k in key if k is Ellipsis) > 1:
        raise IndexError("an index can only have a single ellipsis ('...')")
    if counted > ndim:
        raise IndexError(
            "too many indices for array: array is %d-dimensional, but %d were indexed"
            % (ndim, counted)
        )
    if not key:
        return slice(None), (), new_axis
    if key[0] is Ellipsis:
        if counted == ndim:  # the ellipsis stands for no axis at all
            return (key[1] if len(key) > 1 else slice(None)), key[2:], new_axis
        return slice(None), key, new_axis
    return key[0], key[1:], new_axis


def rows(index: Any, size: int) -> Rows:
    """What index asks of an axis of size samples."""
    i = integer(index)
    if i is not None:
        return One(wrap(i, size))
    if isinstance(index, slice):
        return Span(*index.indices(size))
    if index is None or isinstance(index, (bool, np.bool_, str, bytes, float, dict, set)):
        raise IndexError(_VALID)
    try:
        a = np.asarray(index)
    except Exception:
        raise IndexError(_VALID) from None
    if a.dtype == np.bool_:
        if a.ndim != 1 or a.shape[0] != size:
            raise IndexError(
                "boolean index did not match indexed array along dimension 0; dimension is %d "
                "but corresponding boolean dimension is %d" % (size, a.shape[0] if a.ndim else 1)
            )
        picked = np.flatnonzero(a).astype(np.int64)
        return Picked(picked, np.arange(picked.size))
    if a.size == 0 and a.dtype.kind == "f":
        a = a.astype(np.int64)
    if a.dtype.kind not in "iu":
        raise IndexError("arrays used as indices must be of integer (or boolean) type")
    if a.size:
        low, high = int(a.min()), int(a.max())
        if low < -size:
            wrap(low, size)
        if high >= size:
            wrap(high, size)
    flat = a.astype(np.int64, copy=False).ravel()
    flat = np.where(flat < 0, flat + size, flat)
    unique, where = np.unique(flat, return_inverse=True)
    return Picked(unique, where.reshape(a.shape))
