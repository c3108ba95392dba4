"""Roll mode data recordings (.rmd) in NumPy, pandas and Dask, read in place.

A recording is opened in one pass that indexes it (nothing is converted or copied), and then
any part of it is read exactly where it is asked for, through the C library libtracetext
(``libtracetext.so.1``, ``tracetext.dll`` on Windows). The values are those of the converter
``tracetext-cli``: ``rec.mv[i:j]`` equals the same rows of ``-t npy -f mv`` bit for bit.

>>> import tracetext
>>> with tracetext.open("rec.rmd", rate=44100) as rec:
...     rec.info()["samples"]            # the facts of tracetext-cli --info=json
...     rec.mv[1000:2000]                # float64, shape (1000, 2): columns A and B
...     rec.b.raw[-10:]                  # uint8, shape (10,)
...     rec.calibrations                 # every change of each channel's calibration
...     rec.sample_at(1.5)               # the first sample at or after 1.5 s
...     low, high = rec.envelope(800)    # each column's extremes, as the picture draws them
...     frame = rec.to_pandas(0, 44100, index="time")
...     rec.export("part.npy", start=0, stop=44100)

Only NumPy is needed; pandas and Dask are imported by :meth:`Recording.to_pandas` and
:func:`dask_array` alone.

The library is the one beside this package (a wheel carries it), else the file that the
environment variable ``TRACETEXT_LIBRARY`` names (a build's
``build/src/library/libtracetext.so.1``), else the system's (``libtracetext.so.1`` through the
dynamic loader; ``tracetext.dll`` along ``PATH``).
"""

from ._dask import dask_array
from ._errors import Error
from ._native import LIBRARY_VARIABLE, STATUS_NAMES
from ._recording import CALIBRATION_DTYPE, Channel, Envelope, Recording, Samples, open
from ._version import __version__

#: The library's status codes by number, as :attr:`Error.status` holds them.
STATUS = dict(STATUS_NAMES)


def library_version() -> str:
    """The version of the C library in use (``tt_version()``)."""
    from . import _native

    return _native.library().tt_version().decode("ascii")


def library_path() -> str:
    """The file the C library was loaded from (for the system's, the name it was loaded by)."""
    from . import _native

    return _native.library_path()


__all__ = [
    "open",
    "Recording",
    "Samples",
    "Channel",
    "Envelope",
    "Error",
    "dask_array",
    "CALIBRATION_DTYPE",
    "STATUS",
    "LIBRARY_VARIABLE",
    "library_version",
    "library_path",
    "__version__",
]
