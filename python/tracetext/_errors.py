"""The one exception of the package."""

from __future__ import annotations

import os
from typing import Optional, Union


class Error(OSError):
    """A failure the library reports, with its message ("Unable to open NAME (reason)").

    It is an :class:`OSError`: for a recording that cannot be opened (missing, unreadable, a
    folder) :attr:`errno` is the system's error code (``errno.ENOENT``, ``errno.EACCES``,
    ``errno.EISDIR``, ...), :attr:`strerror` the system's words for it and :attr:`filename`
    the name given; otherwise ``errno`` is ``None`` unless the system gave one. :attr:`status`
    is the library's status code (see :data:`tracetext.STATUS`), ``None`` for what the package
    refuses itself (a closed recording). ``str(error)`` is the message alone.
    """

    def __init__(
        self,
        message: str,
        errno: Optional[int] = None,
        filename: Optional[Union[str, bytes]] = None,
        status: Optional[int] = None,
    ):
        if errno:
            super().__init__(errno, os.strerror(errno))
        else:
            super().__init__(message)
        self.message = message
        self.filename = filename
        self.status = status

    def __str__(self) -> str:
        return self.message

    def __reduce__(self):  # a worker's exception travels to the client whole
        return (_rebuild, (self.message, self.errno, self.filename, self.status))


def _rebuild(message, errno, filename, status):
    return Error(message, errno=errno, filename=filename, status=status)
