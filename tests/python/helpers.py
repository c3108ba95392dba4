"""What the Python package's tests share: the build's converter and generator, the recordings
of every kind they read (made by the generator, and the fuzz corpora's files), and the
converter's outputs of them."""

import json
import os
import subprocess
from pathlib import Path

import numpy as np

BUILD = Path(os.environ["TRACETEXT_BUILD"])
SOURCE = Path(__file__).resolve().parents[2]
CLI = BUILD / "src" / "cli" / "tracetext-cli"
GEN = BUILD / "bench" / "tracetext-gen"
CORPORA = [SOURCE / "tests" / "fuzz" / "corpus", SOURCE / "tests" / "fuzz" / "library_corpus"]

# Generated recordings, by name: the generator's options and the bytes. Large enough for several
# of the index's blocks of 8192 samples and one of its levels of 16 blocks above them.
GENERATED = {
    "plain": ([], 400_001),
    "records": (["--records"], 400_000),
    "records-seed7": (["--records", "--seed=7"], 123_457),
    "ranges": (["--ranges=64"], 400_000),
    "signal": (["--signal"], 400_000),
    "ranges-small": (["--ranges=64"], 60_000),
    "small": (["--records", "--seed=3"], 3_001),
    "empty": ([], 0),
    "one-byte": ([], 1),
}


def run(args, **kwargs):
    """Runs a program and returns its standard output; a failure shows its standard error."""
    r = subprocess.run([str(a) for a in args], capture_output=True, **kwargs)
    if r.returncode != 0:
        raise AssertionError(
            "%s exited %d: %s" % (" ".join(map(str, args)), r.returncode, r.stderr.decode())
        )
    return r.stdout


def cli(*args, **kwargs):
    return run([CLI, *args], **kwargs)


class Converted:
    """The converter's outputs of one recording, each made on first use."""

    def __init__(self, path: Path, folder: Path):
        self.path = path
        self.folder = folder
        self._made = {}

    def npy(self, fmt="mv", channel="both"):
        key = ("npy", fmt, channel)
        if key not in self._made:
            out = self.folder / ("%s-%s-%s.npy" % (self.path.name, fmt, channel))
            cli("-q", "-f", fmt, "-c", channel, "-o", out, self.path)
            self._made[key] = np.load(out)
        return self._made[key]

    def info(self, *options):
        key = ("info",) + options
        if key not in self._made:
            self._made[key] = json.loads(cli("--info=json", *options, self.path))
        return self._made[key]


def corpus_files():
    return [(corpus, f) for corpus in CORPORA for f in sorted(corpus.iterdir())]


def corpus_name(corpus, f):
    return "%s-%s" % (corpus.name, f.name)


#: Every recording's name, for parametrizing: the generated ones, then the corpora's.
NAMES = list(GENERATED) + [corpus_name(c, f) for c, f in corpus_files()]
