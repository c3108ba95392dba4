"""The C library through ctypes: where it is found, its calls' prototypes, and its failures."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import signal
import sys
import threading
from pathlib import Path
from typing import Callable, List, Optional, Union

from ._errors import Error

#: The environment variable that names the library's file, for a package without one beside it
#: (the source tree's python/ with a build's library).
LIBRARY_VARIABLE = "TRACETEXT_LIBRARY"

if sys.platform == "win32":
    LIBRARY_NAME = "tracetext.dll"
else:
    LIBRARY_NAME = "libtracetext.so.1"

# tt_status
OK = 0
ERROR_OPEN = 1
ERROR_READ = 2
ERROR_WRITE = 3
ERROR_ARGUMENT = 4
ERROR_HANDLE = 5
ERROR_RANGE = 6
ERROR_BUFFER = 7
ERROR_CANCELLED = 8
ERROR_MEMORY = 9

STATUS_NAMES = {
    OK: "ok",
    ERROR_OPEN: "open",
    ERROR_READ: "read",
    ERROR_WRITE: "write",
    ERROR_ARGUMENT: "argument",
    ERROR_HANDLE: "handle",
    ERROR_RANGE: "range",
    ERROR_BUFFER: "buffer",
    ERROR_CANCELLED: "cancelled",
    ERROR_MEMORY: "memory",
}

# tt_channel and tt_unit
CHANNEL_A, CHANNEL_B, CHANNEL_BOTH = 0, 1, 2
UNIT_SAMPLES, UNIT_MILLIVOLTS = 0, 1

PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)


class Facts(ctypes.Structure):
    """tt_facts."""

    _fields_ = [
        ("bytes", ctypes.c_uint64),
        ("words", ctypes.c_uint64),
        ("odd_byte", ctypes.c_int32),
        ("samples", ctypes.c_uint64),
        ("offset_a", ctypes.c_uint64),
        ("offset_b", ctypes.c_uint64),
        ("scale_a", ctypes.c_uint64),
        ("scale_b", ctypes.c_uint64),
        ("skipped", ctypes.c_uint64),
        ("cut_short", ctypes.c_uint64),
    ]


class Calibration(ctypes.Structure):
    """tt_calibration."""

    _fields_ = [
        ("sample", ctypes.c_uint64),
        ("offset", ctypes.c_int32),
        ("scale_mv", ctypes.c_double),
    ]


_u64 = ctypes.c_uint64
_handle = ctypes.c_void_p
_PROTOTYPES = {
    "tt_version": (ctypes.c_char_p, []),
    "tt_last_error": (ctypes.c_char_p, []),
    "tt_last_errno": (ctypes.c_int, []),
    "tt_open": (
        ctypes.c_int,
        [ctypes.c_char_p, PROGRESS, ctypes.c_void_p, ctypes.POINTER(ctypes.c_void_p)],
    ),
    "tt_close": (ctypes.c_int, [_handle]),
    "tt_get_facts": (ctypes.c_int, [_handle, ctypes.POINTER(Facts)]),
    "tt_sample_count": (ctypes.c_int, [_handle, ctypes.POINTER(_u64)]),
    "tt_read_samples": (ctypes.c_int, [_handle, _u64, _u64, ctypes.c_int, ctypes.c_void_p, _u64]),
    "tt_read_millivolts": (
        ctypes.c_int,
        [_handle, _u64, _u64, ctypes.c_int, ctypes.c_void_p, _u64],
    ),
    "tt_calibration_count": (ctypes.c_int, [_handle, ctypes.c_int, ctypes.POINTER(_u64)]),
    "tt_get_calibrations": (ctypes.c_int, [_handle, ctypes.c_int, _u64, _u64, ctypes.c_void_p]),
    "tt_envelope": (
        ctypes.c_int,
        [
            _handle,
            _u64,
            _u64,
            ctypes.c_uint32,
            ctypes.c_int,
            ctypes.c_int,
            ctypes.c_void_p,
            ctypes.c_void_p,
            _u64,
        ],
    ),
    "tt_export": (
        ctypes.c_int,
        [
            _handle,
            ctypes.c_char_p,
            ctypes.c_char_p,
            _u64,
            _u64,
            ctypes.POINTER(ctypes.c_char_p),
            PROGRESS,
            ctypes.c_void_p,
        ],
    ),
}

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_library_path: Optional[str] = None


def _candidates() -> List[str]:
    """Where the library is looked for, in order."""
    places = [str(Path(__file__).resolve().parent / LIBRARY_NAME)]
    named = os.environ.get(LIBRARY_VARIABLE)
    if named:
        places.append(named)
    return places


def _system_library() -> Optional[str]:
    """The system's library: by its SONAME through the dynamic loader, on Windows along PATH."""
    if sys.platform == "win32":
        return ctypes.util.find_library("tracetext")
    return LIBRARY_NAME


def _load() -> ctypes.CDLL:
    global _library, _library_path
    with _lock:
        if _library is not None:
            return _library
        tried = []
        for place in _candidates():
            if os.path.isfile(place):
                library = ctypes.CDLL(place)
                _library_path = place
                break
            tried.append(place)
        else:
            system = _system_library()
            try:
                if system is None:
                    raise OSError("not found along PATH")
                library = ctypes.CDLL(system)
                _library_path = system
            except OSError as e:
                raise Error(
                    "the library %s was not found: not at %s, and not the system's (%s); "
                    "%s names its file" % (LIBRARY_NAME, " nor ".join(tried), e, LIBRARY_VARIABLE)
                ) from None
        for name, (result, arguments) in _PROTOTYPES.items():
            function = getattr(library, name)
            function.restype = result
            function.argtypes = arguments
        _library = library
        return library


def library() -> ctypes.CDLL:
    """The loaded library, loading it on first use."""
    return _library if _library is not None else _load()


def library_path() -> str:
    """The file (or, for the system's, the name) the library was loaded from."""
    library()
    assert _library_path is not None
    return _library_path


def last_error() -> str:
    text = library().tt_last_error()
    return text.decode("utf-8", "replace") if text else ""


def failure(status: int, filename: Optional[Union[str, bytes]] = None) -> Error:
    """The exception for a failed call, from the calling thread's message and errno."""
    lib = library()
    code = lib.tt_last_errno()
    return Error(last_error(), errno=code or None, filename=filename, status=status)


def check(status: int) -> None:
    if status != OK:
        raise failure(status)


class Progress:
    """The progress callback of one long call (open, export), used as a context manager around
    it: tells the caller's function, and cancels the call when that function returns False or
    raises, or when Ctrl+C is pressed; :meth:`outcome` then raises what stopped it.

    Ctrl+C is caught by a SIGINT handler of its own for the call's time (in the main thread, in
    place of a Python-level handler): Python would raise KeyboardInterrupt on entering the
    callback, where ctypes would print it and let the call go on."""

    def __init__(self, report: Optional[Callable[[int, int], object]]):
        self.report = report
        self.raised: Optional[BaseException] = None
        self.signalled: Optional[tuple] = None
        self.previous: Optional[Callable] = None
        self.callback = PROGRESS(self._call)

    def __enter__(self) -> "Progress":
        if threading.current_thread() is threading.main_thread():
            current = signal.getsignal(signal.SIGINT)
            if callable(current):
                signal.signal(signal.SIGINT, self._interrupted)
                self.previous = current
        return self

    def __exit__(self, *exc: object) -> None:
        if self.previous is not None:
            signal.signal(signal.SIGINT, self.previous)

    def _interrupted(self, signum: int, frame: object) -> None:
        self.signalled = (signum, frame)

    def _call(self, context: object, done: int, total: int) -> int:
        if self.signalled is not None:
            return 1
        try:
            if self.report is not None and self.report(done, total) is False:
                return 1
            return 0
        except BaseException as e:  # noqa: B902 - whatever stops the caller stops the call
            self.raised = e
            return 1

    def outcome(self, status: int, filename: Optional[Union[str, bytes]] = None) -> None:
        """Raises what stopped the call, or the failure its status says; a Ctrl+C that came
        while it ran is handled now (KeyboardInterrupt) even when the call had ended well."""
        if self.signalled is not None and self.previous is not None:
            signalled, self.signalled = self.signalled, None
            self.previous(*signalled)
        if status == OK:
            return
        if status == ERROR_CANCELLED and self.raised is not None:
            raised, self.raised = self.raised, None
            raise raised
        raise failure(status, filename)
