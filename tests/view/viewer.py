"""Starting tracetext-view as a user does, for the server's and the page's tests.

The program runs natively or under Wine (VIEWER is then "wine PATH.exe"); it prints its address
on its first line, and the tests wait for that line rather than for a time.
"""

import os
import re
import select
import signal
import subprocess
import time
import urllib.parse

ADDRESS = re.compile(r"http://127\.0\.0\.1:(\d+)/([0-9a-f]{32})/")


class Viewer:
    """tracetext-view on FILE with ARGS, from its start to its end.

    command: the program's command, a list ("wine", "x.exe" under Wine).
    """

    def __init__(self, command, recording, *args, env=None, wait_address=True):
        self.wine = os.path.basename(command[0]) in ("wine", "wine64")
        name = windows_path(recording) if self.wine else recording
        self.process = subprocess.Popen(
            [*command, *args, name],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=env,
        )
        self.output = ""
        self.url = self.port = self.token = None
        if wait_address:
            self._read_address()

    def _read_address(self, timeout=60):
        deadline = time.monotonic() + timeout
        fd = self.process.stdout.fileno()
        while not ADDRESS.search(self.output):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no address within %d s: %r" % (timeout, self.output))
            ready, _, _ = select.select([fd], [], [], left)
            if not ready:
                continue
            chunk = os.read(fd, 4096)
            if not chunk:
                status, out, err = self.finish()
                raise AssertionError("tracetext-view ended (status %d) before its address: %s%s"
                                     % (status, out, err))
            self.output += chunk.decode(errors="replace").replace("\r", "")
        match = ADDRESS.search(self.output)
        self.port, self.token = int(match.group(1)), match.group(2)
        self.url = match.group(0)

    def path(self, rest=""):
        """The path of REST behind the token."""
        return "/%s/%s" % (self.token, rest)

    def address(self, rest=""):
        return self.url + rest

    def rss_kib(self):
        """The program's resident memory in KiB, where /proc tells it."""
        try:
            with open("/proc/%d/status" % self.process.pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def running(self):
        return self.process.poll() is None

    def interrupt(self, timeout=30):
        """Ctrl+C, and the program's status and remaining output."""
        if self.wine:
            return self.stop()
        self.process.send_signal(signal.SIGINT)
        return self.finish(timeout)

    def finish(self, timeout=30):
        out, err = self.process.communicate(timeout=timeout)
        self.output += out.decode(errors="replace").replace("\r", "")
        return self.process.returncode, self.output, err.decode(errors="replace")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        return self.finish()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def query(**params):
    return urllib.parse.urlencode(params)


def converter_lines(cli, recording, first, count, *options):
    """The converter's text output for samples [first, first + count), as lines."""
    out = subprocess.run(
        [cli, "-q", "--from=%d" % first, "--to=%d" % (first + count), *options, "-o", "-", recording],
        check=True,
        stdout=subprocess.PIPE,
    ).stdout.decode()
    return out.splitlines()


def make_spike_recording(path, samples, spike, value=250):
    """Data words only: both channels at 128, except channel B's one sample SPIKE at VALUE."""
    import numpy as np

    words = np.full(samples, 128 | 128 << 8, dtype="<u2")
    words[spike] = 128 | value << 8
    words.tofile(path)
