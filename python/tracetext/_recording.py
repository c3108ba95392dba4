"""A recording opened in place: its facts, its samples by NumPy's indexing, and its exports."""

from __future__ import annotations

import codecs
import ctypes
import os
import threading
import weakref
from typing import (
    TYPE_CHECKING,
    Any,
    Callable,
    Dict,
    Iterator,
    List,
    NamedTuple,
    Optional,
    Tuple,
    Union,
)

import numpy as np

from . import _indexing, _native, _texts
from ._errors import Error
from ._times import Rate, RateLike, SecondsLike, parse_rate

if TYPE_CHECKING:
    import pandas

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]
Progress = Callable[[int, int], Optional[bool]]

#: Samples a single call of the library reads at most: a large read is made of such pieces, so
#: that Ctrl+C ends it between two of them.
PIECE = 1 << 20
# Samples apart that are still read as one run when picked (half a block of the index).
GAP = 4096

_UNITS = {"mv": "mv", "raw": "raw", "samples": "raw"}
_CHANNELS = {"both": _native.CHANNEL_BOTH, "a": _native.CHANNEL_A, "b": _native.CHANNEL_B}
_CALIBRATION_ENTRY = np.dtype(
    {
        "names": ["sample", "offset", "scale_mv"],
        "formats": ["<u8", "<i4", "<f8"],
        "offsets": [
            _native.Calibration.sample.offset,
            _native.Calibration.offset.offset,
            _native.Calibration.scale_mv.offset,
        ],
        "itemsize": ctypes.sizeof(_native.Calibration),
    }
)
#: The dtype of :attr:`Recording.calibrations`.
CALIBRATION_DTYPE = np.dtype(
    [("channel", "U1"), ("sample", "<u8"), ("offset", "<i4"), ("scale_mv", "<f8")]
)
# What every recording starts with until a record says otherwise.
DEFAULT_OFFSET, DEFAULT_SCALE_MV = 128, 1000.0


def _unit(unit: str) -> str:
    try:
        return _UNITS[unit]
    except (KeyError, TypeError):
        raise ValueError("unit is 'mv' or 'raw' (also 'samples'), not %r" % (unit,)) from None


def _channel(channels: str) -> int:
    try:
        return _CHANNELS[channels.lower()]
    except (KeyError, AttributeError):
        raise ValueError("channels is 'both', 'a' or 'b', not %r" % (channels,)) from None


def _dtype(unit: str) -> np.dtype:
    return np.dtype(np.float64) if unit == "mv" else np.dtype(np.uint8)


def _column_names(unit: str, channel: int) -> List[str]:
    suffix = "[mV]" if unit == "mv" else "[samples]"
    names = ["A" + suffix, "B" + suffix]
    return names if channel == _native.CHANNEL_BOTH else [names[channel]]


def _name_text(name: bytes) -> str:
    """A name as --info=json's "file" says it: each byte outside well-formed UTF-8 is U+FFFD."""
    return name.decode("utf-8", "tracetext-each-byte")


def _each_byte(error: UnicodeDecodeError) -> Tuple[str, int]:
    return "\ufffd" * (error.end - error.start), error.end


codecs.register_error("tracetext-each-byte", _each_byte)


class Envelope(NamedTuple):
    """The least and greatest value of each column of an envelope; NaN where a column holds no
    sample. Shapes (columns, 2) for both channels (A, B), (columns,) for one."""

    minimum: np.ndarray
    maximum: np.ndarray


def open(
    path: PathLike,
    rate: Optional[RateLike] = None,
    progress: Optional[Progress] = None,
) -> Recording:
    """Opens the recording at path, indexing it in one pass (no copy of it is made).

    :param path: the file's name (``str``, ``bytes`` or a path object).
    :param rate: the sample rate in hertz, as ``--rate`` takes it (``44100``, ``"2.5M"``,
        ``0.5``), for :meth:`Recording.time`, :meth:`Recording.sample_at`, the time index of
        :meth:`Recording.to_pandas`, ``duration_s`` and the export's time column.
    :param progress: called now and then as ``progress(done, total)`` with the bytes read and
        the bytes in all; returning ``False`` (or raising) stops the opening.
    :raises Error: when the file cannot be opened or read (an :class:`OSError` with the
        system's ``errno``); KeyboardInterrupt when Ctrl+C stops it.

    >>> with tracetext.open("rec.rmd", rate=44100) as rec:
    ...     print(len(rec), rec.mv[:3])
    """
    return Recording(path, rate=rate, progress=progress)


class Recording:
    """An open recording: the samples of a roll mode data file (.rmd), read where asked.

    Made by :func:`tracetext.open`; a context manager, closed by :meth:`close` or at the end of
    a ``with`` block. ``len(rec)`` is the number of samples. :attr:`raw` and :attr:`mv` index
    like NumPy arrays of shape ``(len(rec), 2)`` (columns A and B), :attr:`a` and :attr:`b` are
    the channels alone. One recording may be read from several threads at once.
    """

    def __init__(
        self,
        path: PathLike,
        rate: Optional[RateLike] = None,
        progress: Optional[Progress] = None,
    ):
        self._name = os.fspath(path)
        self._name_bytes = os.fsencode(self._name)
        self._rate: Optional[Rate] = parse_rate(rate)
        # The calls under way, so that a close waits for them: counted under a plain lock (the
        # cheapest), the closing thread woken by the last of them.
        self._lock = threading.Lock()
        self._active = 0
        self._idle: Optional[threading.Event] = None
        self._closed = True
        self._info: Optional[Dict[str, Any]] = None
        if b"\0" in self._name_bytes:
            raise ValueError("a file name holds no NUL character")
        lib = _native.library()
        handle = ctypes.c_void_p()
        with _native.Progress(progress) as watch:
            status = lib.tt_open(self._name_bytes, watch.callback, None, ctypes.byref(handle))
        try:
            watch.outcome(status, filename=self._name)
        except BaseException:
            if status == _native.OK:
                lib.tt_close(handle)
            raise
        self._handle = handle.value
        self._finalizer = weakref.finalize(self, lib.tt_close, handle.value)
        self._closed = False
        facts = _native.Facts()
        _native.check(lib.tt_get_facts(self._handle, ctypes.byref(facts)))
        self._facts = facts
        self._samples = int(facts.samples)
        self.raw = Samples(self, _native.CHANNEL_BOTH, "raw")
        """The raw samples (``uint8``, 0..255), shape ``(len(rec), 2)``: ``rec.raw[i:j]``."""
        self.mv = Samples(self, _native.CHANNEL_BOTH, "mv")
        """The millivolts (``float64``), shape ``(len(rec), 2)``: ``rec.mv[i:j]``, each the double
        nearest to the converter's text, equal bit for bit to ``-t npy -f mv``."""
        self.a = Channel(self, _native.CHANNEL_A)
        """Channel A alone: ``rec.a.mv[i:j]`` has shape ``(n,)``."""
        self.b = Channel(self, _native.CHANNEL_B)
        """Channel B alone: ``rec.b.raw[i:j]`` has shape ``(n,)``."""

    # --- the handle --------------------------------------------------------------------------

    def _enter(self) -> int:
        with self._lock:
            if self._closed:
                raise Error("%s is closed" % self._name_for_messages())
            self._active += 1
        return self._handle

    def _leave(self) -> None:
        with self._lock:
            self._active -= 1
            if self._active == 0 and self._idle is not None:
                self._idle.set()

    def _name_for_messages(self) -> str:
        return self._name if isinstance(self._name, str) else _name_text(self._name)

    def close(self) -> None:
        """Closes the recording (again: nothing); reading it afterwards raises :class:`Error`.
        A read under way in another thread ends first."""
        with self._lock:
            if self._closed:
                return
            self._closed = True
            idle = self._idle = threading.Event()
            if self._active == 0:
                idle.set()
        idle.wait()
        self._finalizer()

    @property
    def closed(self) -> bool:
        """Whether :meth:`close` has been called."""
        return self._closed

    def __enter__(self) -> Recording:
        if self._closed:
            raise Error("%s is closed" % self._name_for_messages())
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self._closed else "%d samples" % self._samples
        rate = ", rate=%s" % self._rate.text if self._rate else ""
        return "<tracetext.Recording %r, %s%s>" % (self._name, state, rate)

    # --- facts -------------------------------------------------------------------------------

    def __len__(self) -> int:
        return self._samples

    @property
    def name(self) -> Union[str, bytes]:
        """The name the recording was opened by, as given."""
        return self._name

    @property
    def rate(self) -> Optional[Union[int, float]]:
        """The sample rate in hertz given to :func:`open` (an int when whole), or None."""
        return self._rate.value() if self._rate else None

    def _need_rate(self) -> Rate:
        if self._rate is None:
            raise ValueError(
                "%s was opened without a rate: tracetext.open(path, rate=HZ)"
                % self._name_for_messages()
            )
        return self._rate

    def time(self, index: int) -> float:
        """The time of sample index in seconds, index / rate (needs a rate): the double nearest
        to it, or the one just below when that one's shortest text lies past it, so that
        ``rec.sample_at(rec.time(i)) == i``. A negative index counts from the end."""
        rate = self._need_rate()
        i = _indexing.integer(index)
        if i is None:
            raise TypeError("a sample index is an integer, not %r" % (index,))
        if i < 0:
            i = _indexing.wrap(i, self._samples)
        return rate.seconds(i)

    def sample_at(self, seconds: SecondsLike) -> int:
        """The first sample whose time is at or after seconds (needs a rate), exactly, by the
        rule of the converter's ``--from=Ns``: ``seconds`` is a number (a float by its shortest
        text, so ``0.1`` is one tenth) or text such as ``"1.5"`` or ``"1.5s"``. The result may
        be ``len(rec)`` or more: a slice from there is empty."""
        return self._need_rate().first_sample_at(seconds)

    @property
    def calibrations(self) -> np.ndarray:
        """The whole calibration table: a structured array (``channel`` ``'A'`` or ``'B'``,
        ``sample``, ``offset``, ``scale_mv``) in order of sample, A before B, each channel's
        entries the one in force at sample 0 (the defaults, offset 128 and 1000 mV, unless a
        record came first) and one at every sample whose calibration differs from the one
        before. From ``sample`` on, a raw value s stands for (s - offset) x scale_mv mV."""
        a = self._calibrations(_native.CHANNEL_A)
        b = self._calibrations(_native.CHANNEL_B)
        table = np.empty(len(a) + len(b), dtype=CALIBRATION_DTYPE)
        for part, entries, letter in ((slice(0, len(a)), a, "A"), (slice(len(a), None), b, "B")):
            table["channel"][part] = letter
            for field in ("sample", "offset", "scale_mv"):
                table[field][part] = entries[field]
        return table[np.argsort(table["sample"], kind="stable")]

    def _calibrations(self, channel: int) -> np.ndarray:
        lib = _native.library()
        handle = self._enter()
        try:
            count = ctypes.c_uint64()
            _native.check(lib.tt_calibration_count(handle, channel, ctypes.byref(count)))
            entries = np.zeros(count.value, dtype=_CALIBRATION_ENTRY)
            _native.check(
                lib.tt_get_calibrations(handle, channel, 0, count.value, entries.ctypes.data)
            )
        finally:
            self._leave()
        return entries

    def info(self) -> Dict[str, Any]:
        """The facts of ``tracetext-cli --info=json`` (with ``--rate`` when the recording has
        one), as a dict with the same keys, except that ``first_changes`` lists every change,
        not only the first ten: ``file``, ``file_bytes``, ``bytes``, ``words``, ``odd_byte``,
        ``samples``, ``records`` (``offset_a``, ``offset_b``, ``scale_a``, ``scale_b``,
        ``skipped``, ``cut_short``), ``a`` and ``b`` (each ``changes``, ``first_changes``,
        ``min_sample``, ``max_sample``, ``min_mv``, ``max_mv``, None without samples),
        ``duration_s`` (with a rate) and ``text_bytes``, the size of the text the converter
        writes by default (and with the rate's time column). The extremes come from the index;
        ``text_bytes`` takes one pass over the samples, once per recording."""
        import copy

        if self._info is None:
            self._info = self._gather_info()
        return copy.deepcopy(self._info)

    def _gather_info(self) -> Dict[str, Any]:
        f = self._facts
        n = self._samples
        info: Dict[str, Any] = {
            "file": _name_text(self._name_bytes),
            "file_bytes": self._name_bytes.hex(),
            "bytes": int(f.bytes),
            "words": int(f.words),
            "odd_byte": bool(f.odd_byte),
            "samples": n,
            "records": {
                k: int(getattr(f, k))
                for k in ("offset_a", "offset_b", "scale_a", "scale_b", "skipped", "cut_short")
            },
        }
        tables = [self._calibrations(_native.CHANNEL_A), self._calibrations(_native.CHANNEL_B)]
        raw_lo, raw_hi = self.envelope(1, unit="raw")
        mv_lo, mv_hi = self.envelope(1, unit="mv")
        for channel, key in enumerate(("a", "b")):
            # The entry at sample 0 is a change when it is not the defaults.
            changes = [
                {"sample": int(s), "offset": int(o), "scale_mv": float(k)}
                for i, (s, o, k) in enumerate(tables[channel].tolist())
                if n > 0 and (i > 0 or (o, k) != (DEFAULT_OFFSET, DEFAULT_SCALE_MV))
            ]
            some = n > 0
            info[key] = {
                "changes": len(changes),
                "first_changes": changes,
                "min_sample": int(raw_lo[0, channel]) if some else None,
                "max_sample": int(raw_hi[0, channel]) if some else None,
                "min_mv": float(mv_lo[0, channel]) if some else None,
                "max_mv": float(mv_hi[0, channel]) if some else None,
            }
        # A text line: both values, a tab and CR LF; the time column and its tab with a rate.
        def raw(first: int, count: int) -> np.ndarray:
            return self._read(first, count, _native.CHANNEL_BOTH, "raw")

        text = _texts.millivolt_text_bytes(raw, n, tables)
        text += 3 * n
        if self._rate is not None:
            info["duration_s"] = float(self._rate.duration_text(n))
            text += self._rate.text_bytes(0, n) + n
        info["text_bytes"] = text
        return info

    # --- reading -----------------------------------------------------------------------------

    def _range(self, start: Optional[int], stop: Optional[int]) -> Tuple[int, int]:
        """A range as a slice's start and stop take it: negative from the end, clipped."""
        for value in (start, stop):
            if value is not None and _indexing.integer(value) is None:
                raise TypeError("a range's ends are integers or None, not %r" % (value,))
        begin, end, _ = slice(start, stop).indices(self._samples)
        return begin, max(begin, end)

    def _read(self, start: int, count: int, channel: int, unit: str) -> np.ndarray:
        """Samples [start, start + count) of a channel (or both: (count, 2)), in pieces."""
        both = channel == _native.CHANNEL_BOTH
        if unit == "mv":
            out = np.empty((count, 2) if both else count, dtype=np.float64)
            read, size = _native.library().tt_read_millivolts, 8
        else:
            out = np.empty((count, 2) if both else count, dtype=np.uint8)
            read, size = _native.library().tt_read_samples, 1
        if count == 0:
            return out
        per = 2 if both else 1
        # The address as numpy's ctypes attribute gives it, at a third of its cost.
        base = ctypes.addressof(ctypes.c_char.from_buffer(out))
        handle = self._enter()
        try:
            if count <= PIECE:
                status = read(handle, start, count, channel, base, count * per)
                if status:
                    raise _native.failure(status)
                return out
            for first in range(0, count, PIECE):
                n = min(PIECE, count - first)
                status = read(handle, start + first, n, channel, base + first * size * per, n * per)
                if status:
                    raise _native.failure(status)
        finally:
            self._leave()
        return out

    def _read_picked(self, picked: np.ndarray, channel: int, unit: str) -> np.ndarray:
        """The samples of a sorted array of distinct sample numbers: runs of near ones read
        together, each run at most a piece long."""
        shape = (picked.size, 2) if channel == _native.CHANNEL_BOTH else (picked.size,)
        out = np.empty(shape, dtype=_dtype(unit))
        if picked.size == 0:
            return out
        bounds = np.concatenate(([0], np.flatnonzero(np.diff(picked) > GAP) + 1, [picked.size]))
        for a, b in zip(bounds[:-1].tolist(), bounds[1:].tolist()):
            while a < b:
                low = int(picked[a])
                end = a + int(np.searchsorted(picked[a:b], low + PIECE, side="left"))
                high = int(picked[end - 1])
                block = self._read(low, high - low + 1, channel, unit)
                out[a:end] = block[picked[a:end] - low]
                a = end
        return out

    def _read_strided(
        self, start: int, count: int, step: int, channel: int, unit: str
    ) -> np.ndarray:
        """The samples start, start + step, ... (count of them, step > 0): pieces of the range
        read whole and strided while the samples are near, else each sample read alone."""
        if step == 1:
            return self._read(start, count, channel, unit)
        shape = (count, 2) if channel == _native.CHANNEL_BOTH else (count,)
        out = np.empty(shape, dtype=_dtype(unit))
        if step > GAP:
            for k in range(count):
                out[k] = self._read(start + k * step, 1, channel, unit)[0]
            return out
        rows = max(1, PIECE // step)  # the samples each read gives
        for k in range(0, count, rows):
            n = min(rows, count - k)
            block = self._read(start + k * step, (n - 1) * step + 1, channel, unit)
            out[k : k + n] = block[::step]
        return out

    def _rows(self, rows: "_indexing.Rows", channel: int, unit: str) -> Tuple[np.ndarray, Any]:
        """The block of samples rows asks for, and the index of the first axis within it."""
        if isinstance(rows, _indexing.One):
            return self._read(rows.index, 1, channel, unit), 0
        if isinstance(rows, _indexing.Span):
            if rows.count == 0:
                return self._read(0, 0, channel, unit), slice(None)
            if rows.step == 1:
                return self._read(rows.start, rows.count, channel, unit), slice(None)
            if rows.step > 0:
                block = self._read_strided(rows.start, rows.count, rows.step, channel, unit)
                return block, slice(None)
            # Read rising from the last sample of the slice, then turned round.
            last = rows.start + (rows.count - 1) * rows.step
            block = self._read_strided(last, rows.count, -rows.step, channel, unit)
            return block, slice(None, None, -1)
        return self._read_picked(rows.unique, channel, unit), rows.where

    def chunks(
        self,
        size: int,
        unit: str = "mv",
        start: Optional[int] = 0,
        stop: Optional[int] = None,
        channels: str = "both",
    ) -> Iterator[Tuple[int, np.ndarray]]:
        """The samples of [start, stop) in order, size samples at a time (the last may hold
        fewer): an iterator of ``(first_sample, array)``, each array of shape ``(n, 2)`` for
        both channels or ``(n,)`` for ``channels="a"`` or ``"b"``, in ``unit`` ``"mv"`` (float64)
        or ``"raw"`` (uint8). start and stop are taken as a slice's (negative from the end)."""
        count = _indexing.integer(size)
        if count is None or count < 1:
            raise ValueError("a chunk holds at least one sample, not %r" % (size,))
        unit, channel = _unit(unit), _channel(channels)
        begin, end = self._range(start, stop)
        self._enter()
        self._leave()
        return self._chunks(count, unit, begin, end, channel)

    def _chunks(self, size: int, unit: str, begin: int, end: int, channel: int):
        for first in range(begin, end, size):
            yield first, self._read(first, min(size, end - first), channel, unit)

    def envelope(
        self,
        columns: int,
        start: Optional[int] = 0,
        stop: Optional[int] = None,
        unit: str = "mv",
        channels: str = "both",
    ) -> Envelope:
        """The least and greatest value of each of ``columns`` equal shares of [start, stop),
        as the converter's picture draws them: column c takes the samples start +
        floor(c x n / columns) <= i < start + floor((c + 1) x n / columns), n = stop - start,
        each value in the calibration in force at its sample; NaN for a column with no sample.
        Taken from the index's summaries, so fast over any length. Returns an
        :class:`Envelope` ``(minimum, maximum)``, arrays of shape (columns, 2) (or (columns,) for
        one channel), float64 in ``unit`` ``"mv"`` or ``"raw"``."""
        width = _indexing.integer(columns)
        if width is None or not 1 <= width < 2**32:
            raise ValueError("an envelope has 1 to 2^32 - 1 columns, not %r" % (columns,))
        unit, channel = _unit(unit), _channel(channels)
        begin, end = self._range(start, stop)
        per = 2 if channel == _native.CHANNEL_BOTH else 1
        low = np.empty(width * per, dtype=np.float64)
        high = np.empty(width * per, dtype=np.float64)
        code = _native.UNIT_MILLIVOLTS if unit == "mv" else _native.UNIT_SAMPLES
        handle = self._enter()
        try:
            _native.check(
                _native.library().tt_envelope(
                    handle, begin, end - begin, width, channel, code,
                    low.ctypes.data, high.ctypes.data, width * per,
                )
            )
        finally:
            self._leave()
        if per == 2:
            low, high = low.reshape(width, 2), high.reshape(width, 2)
        return Envelope(low, high)

    def to_pandas(
        self,
        start: Optional[int] = 0,
        stop: Optional[int] = None,
        unit: str = "mv",
        index: str = "sample",
        channels: str = "both",
    ) -> pandas.DataFrame:
        """The samples of [start, stop) as a pandas DataFrame, its columns named as the
        converter's header names them (``A[mV]``, ``B[mV]``, or ``A[samples]``, ``B[samples]``
        with ``unit="raw"``) and its index either the sample numbers (``index="sample"``, named
        ``index``) or the converter's time column (``index="time"``, named ``t[s]``: i / rate
        rounded half to even to the column's decimals, needs a rate)."""
        import pandas as pd

        unit, channel = _unit(unit), _channel(channels)
        begin, end = self._range(start, stop)
        if index == "sample":
            labels = pd.RangeIndex(begin, end, name="index")
        elif index == "time":
            labels = pd.Index(self._need_rate().column(begin, end), name="t[s]")
        else:
            raise ValueError("index is 'sample' or 'time', not %r" % (index,))
        values = self._read(begin, end - begin, channel, unit)
        if values.ndim == 1:
            values = values.reshape(-1, 1)
        return pd.DataFrame(values, index=labels, columns=_column_names(unit, channel), copy=False)

    def export(
        self,
        path: PathLike,
        type: Optional[str] = None,
        start: Optional[int] = 0,
        stop: Optional[int] = None,
        progress: Optional[Progress] = None,
        **options: Any,
    ) -> None:
        """Writes [start, stop) to path as ``tracetext-cli [options] --from=START --to=STOP -o
        PATH`` would, byte for byte: ``type`` is ``"text"``, ``"csv"``, ``"npy"``, ``"wav"`` or
        ``"svg"`` (None: from path's extension, else text), and options are the converter's long
        options with ``_`` for ``-``: ``format="samples"``, ``channel="a"``, ``header=True``,
        ``index=True``, ``separator="semicolon"``, ``decimal=","``, ``reduce=100``,
        ``reduce_to=1000``, ``size="900x420"``, ``rate=...`` (default the recording's; None
        for no time column). True gives the bare option, False or None leaves it out. The file
        appears whole under its name or not at all. progress is called as for :func:`open`.
        """
        lib = _native.library()
        begin, end = self._range(start, stop)
        words = self._export_options(options)
        target = os.fsencode(os.fspath(path))
        kind = type.encode("utf-8") if type is not None else None
        argv = (ctypes.c_char_p * (len(words) + 1))(*words, None)
        handle = self._enter()
        try:
            with _native.Progress(progress) as watch:
                status = lib.tt_export(
                    handle, target, kind, begin, end - begin, argv, watch.callback, None
                )
            watch.outcome(status)
        finally:
            self._leave()

    def _export_options(self, options: Dict[str, Any]) -> List[bytes]:
        if self._rate is not None and "rate" not in options:
            options = dict(options, rate=self._rate.text)
        words = []
        for key, value in options.items():
            if key in ("from_", "to", "output"):
                raise TypeError("export takes start and stop, and path, not %s" % key)
            if value is None or value is False:
                continue
            name = "--" + key.replace("_", "-")
            if value is True:
                words.append(name.encode("utf-8"))
            else:
                if isinstance(value, Rate):
                    value = value.text
                words.append(("%s=%s" % (name, value)).encode("utf-8"))
        return words


class Samples:
    """Samples of a recording, indexed as a NumPy array of shape ``(len(rec), 2)`` (both
    channels, columns A and B) or ``(len(rec),)`` (one), without holding them: each index reads
    what it asks for. Slices (with steps), negative indices, single indices, integer and
    boolean arrays and a second axis follow NumPy's rules; an index out of range raises
    IndexError. ``np.asarray(rec.mv)`` reads the whole recording."""

    def __init__(self, recording: Recording, channel: int, unit: str):
        self._recording = recording
        self._channel = channel
        self._unit = unit

    @property
    def dtype(self) -> np.dtype:
        """float64 for millivolts, uint8 for raw samples."""
        return _dtype(self._unit)

    @property
    def shape(self) -> Tuple[int, ...]:
        """``(len(rec), 2)`` for both channels, ``(len(rec),)`` for one."""
        n = len(self._recording)
        return (n, 2) if self._channel == _native.CHANNEL_BOTH else (n,)

    @property
    def ndim(self) -> int:
        """2 for both channels, 1 for one."""
        return 2 if self._channel == _native.CHANNEL_BOTH else 1

    @property
    def size(self) -> int:
        """The number of values: samples x channels."""
        return int(np.prod(self.shape))

    def __len__(self) -> int:
        return len(self._recording)

    def __getitem__(self, key: Any) -> Any:
        if type(key) is slice and key.step is None:  # the common case, at the least cost
            start, stop, _ = key.indices(len(self._recording))
            return self._recording._read(start, max(stop - start, 0), self._channel, self._unit)
        ndim = self.ndim
        first, rest, new_axis = _indexing.split(key, ndim)
        rows = _indexing.rows(first, len(self._recording))
        channel = self._channel
        if ndim == 2 and rest:
            column = _indexing.integer(rest[0])
            if column is not None:
                channel = _indexing.wrap(column, 2, axis=1)
                rest = rest[1:]
        block, local = self._recording._rows(rows, channel, self._unit)
        result = block[(local,) + tuple(rest)]
        if new_axis:
            return result[np.newaxis]
        if not isinstance(result, np.ndarray) and _indexing.has_ellipsis(key):
            return np.asarray(result)  # as NumPy: an ellipsis keeps a 0-d array
        return result

    def __array__(self, dtype: Any = None, copy: Any = None) -> np.ndarray:
        whole = self[:]
        return whole if dtype is None else whole.astype(dtype, copy=False)

    def __iter__(self) -> Iterator[Any]:
        channels = _channel_key(self._channel)
        for _, block in self._recording.chunks(PIECE // 16, self._unit, channels=channels):
            yield from block

    def __repr__(self) -> str:
        return "<tracetext samples of %r: shape %s, %s>" % (
            self._recording.name,
            self.shape,
            self.dtype,
        )


def _channel_key(channel: int) -> str:
    return {_native.CHANNEL_A: "a", _native.CHANNEL_B: "b", _native.CHANNEL_BOTH: "both"}[channel]


class Channel:
    """One channel of a recording (``rec.a``, ``rec.b``): its samples as arrays of shape (n,)."""

    def __init__(self, recording: Recording, channel: int):
        self._recording = recording
        self._channel = channel
        self.raw = Samples(recording, channel, "raw")
        """The channel's raw samples, uint8, shape ``(len(rec),)``."""
        self.mv = Samples(recording, channel, "mv")
        """The channel's millivolts, float64, shape ``(len(rec),)``."""

    @property
    def name(self) -> str:
        """``"A"`` or ``"B"``."""
        return "AB"[self._channel]

    @property
    def calibrations(self) -> np.ndarray:
        """This channel's entries of :attr:`Recording.calibrations`."""
        table = self._recording.calibrations
        return table[table["channel"] == self.name]

    def chunks(
        self, size: int, unit: str = "mv", start: Optional[int] = 0, stop: Optional[int] = None
    ) -> Iterator[Tuple[int, np.ndarray]]:
        """:meth:`Recording.chunks` of this channel alone: arrays of shape (n,)."""
        return self._recording.chunks(size, unit, start, stop, _channel_key(self._channel))

    def envelope(
        self, columns: int, start: Optional[int] = 0, stop: Optional[int] = None, unit: str = "mv"
    ) -> Envelope:
        """:meth:`Recording.envelope` of this channel alone: arrays of shape (columns,)."""
        return self._recording.envelope(columns, start, stop, unit, _channel_key(self._channel))

    def to_pandas(
        self,
        start: Optional[int] = 0,
        stop: Optional[int] = None,
        unit: str = "mv",
        index: str = "sample",
    ) -> pandas.DataFrame:
        """:meth:`Recording.to_pandas` of this channel alone: one column."""
        return self._recording.to_pandas(start, stop, unit, index, _channel_key(self._channel))

    def __repr__(self) -> str:
        return "<tracetext channel %s of %r>" % (self.name, self._recording.name)
