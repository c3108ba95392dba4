"""A recording as a dask.array, each block read by the worker that computes it."""

from __future__ import annotations

import collections
import os
import threading
from typing import TYPE_CHECKING, Any, Tuple, Union

import numpy as np

if TYPE_CHECKING:
    import dask.array

# The recordings a process keeps open for the blocks it reads, by name and identity; the
# least recently used is closed beyond this many.
_KEPT = 32
_open: "collections.OrderedDict[Tuple[Any, ...], Any]" = collections.OrderedDict()
_lock = threading.Lock()


def _identity(path: str) -> Tuple[int, int]:
    """What tells a changed recording from the one an array was made of: its size and time of
    change, which every machine that mounts the same file sees alike (its device need not)."""
    s = os.stat(path)
    return (s.st_size, s.st_mtime_ns)


def _recording(path: str, identity: Tuple[int, ...]):
    from ._recording import open as open_recording

    key = (path, identity)
    with _lock:
        rec = _open.get(key)
        if rec is not None:
            _open.move_to_end(key)
            return rec
    rec = open_recording(path)
    with _lock:
        kept = _open.setdefault(key, rec)
        _open.move_to_end(key)
        while len(_open) > _KEPT:
            _, old = _open.popitem(last=False)
            old.close()
    if kept is not rec:
        rec.close()
    return kept


def read_block(
    path: str, identity: Tuple[int, ...], unit: str, channels: str, start: int, stop: int
) -> np.ndarray:
    """One block of a :func:`dask_array`: samples [start, stop), read in the process that runs
    it from a recording it keeps open."""
    from ._errors import Error
    from ._recording import _channel

    if _identity(path) != tuple(identity):
        raise Error("%s changed after its array was made" % path)
    for attempt in range(2):
        rec = _recording(path, tuple(identity))
        if stop > len(rec):
            raise Error("%s holds %d samples, not %d" % (path, len(rec), stop))
        try:
            return rec._read(start, stop - start, _channel(channels), unit)
        except Error:
            # Closed by another thread making room among the kept ones: opened again.
            if not rec.closed or attempt:
                raise
    raise AssertionError("not reached")


def dask_array(
    path: Union[str, "os.PathLike[str]"],
    unit: str = "mv",
    chunk: int = 1 << 20,
    channels: str = "both",
) -> dask.array.Array:
    """The samples of the recording at path as a lazy ``dask.array``: shape ``(n, 2)`` (columns
    A, B; ``(n,)`` for ``channels="a"`` or ``"b"``), float64 millivolts or uint8 with
    ``unit="raw"``, in blocks of ``chunk`` samples. Nothing is read here but the sample count;
    each block is read by the worker (thread or process, on any machine that sees the same
    file) that computes it, from the recording it keeps open there. A recording changed since
    the array was made is refused (:class:`Error`) rather than read differently.

    >>> import dask.array as da
    >>> arrays = [tracetext.dask_array(p) for p in paths]
    >>> da.concatenate(arrays).max(axis=0).compute()
    """
    import dask.array as da
    from dask.base import tokenize

    from ._recording import _channel, _unit, open as open_recording

    name = os.fspath(path)
    if not isinstance(name, str):
        raise TypeError("dask_array takes a name as text, not %r" % (name,))
    unit = _unit(unit)
    channels = channels.lower() if isinstance(channels, str) else channels
    both = _channel(channels) == 2
    size = int(chunk)
    if size < 1:
        raise ValueError("a chunk holds at least one sample, not %r" % (chunk,))
    name = os.path.abspath(name)
    with open_recording(name) as rec:
        n = len(rec)
        identity = _identity(name)
    token = "tracetext-" + tokenize(name, identity, unit, size, channels)
    starts = list(range(0, n, size)) or [0]
    graph = {}
    for k, first in enumerate(starts):
        last = min(first + size, n)
        key = (token, k, 0) if both else (token, k)
        graph[key] = (read_block, name, identity, unit, channels, first, last)
    sizes = tuple(min(size, n - s) for s in starts) if n else (0,)
    chunks = (sizes, (2,)) if both else (sizes,)
    dtype = np.float64 if unit == "mv" else np.uint8
    return da.Array(graph, token, chunks, dtype=dtype)
