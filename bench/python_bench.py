#!/usr/bin/env python3
"""The Python package's speed against its floors: rec.mv[i:i+1000] at random places (median)
against the library's call alone, iterating rec.chunks over a whole recording against the
library's own reads of the same pieces into one buffer, and a Dask max over eight recordings on
two worker processes against one.
Each measurement is taken RUNS times (default 7) and the medians printed with the goals.

Usage: PYTHONPATH=build/python bench/python_bench.py [BUILD_DIR]
  SIZE=BYTES   the chunks' recording (default 2 GB); EIGHT=BYTES each of the eight (256 MB)
  WORK=DIR     where the recordings are made (default /dev/shm, else /tmp)
"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import tracetext
from tracetext import _native

RUNS = int(os.environ.get("RUNS", "7"))
SIZE = int(os.environ.get("SIZE", str(2_000_000_000)))
EIGHT = int(os.environ.get("EIGHT", str(256_000_000)))
PIECE = 1 << 20


def generate(gen, path, size, *options):
    subprocess.run([gen, *options, str(size), path], check=True)


def slice_medians(path):
    """Seconds 1000 millivolt rows at a random place take through rec.mv and through the
    library's call alone into one buffer: medians of many."""
    with tracetext.open(path) as rec:
        rng = random.Random(1)
        places = [rng.randrange(len(rec) - 1000) for _ in range(20_000)]
        read, handle = _native.library().tt_read_millivolts, rec._handle
        out = np.empty((1000, 2))
        address = out.ctypes.data
        mine, own = [], []
        # Each in a pass of its own, so that neither finds the other's blocks in the cache.
        for i in places:
            start = time.perf_counter()
            read(handle, i, 1000, 2, address, 2000)
            own.append(time.perf_counter() - start)
        for i in places:
            start = time.perf_counter()
            rec.mv[i : i + 1000]
            mine.append(time.perf_counter() - start)
        return statistics.median(mine), statistics.median(own)


def library_pass(rec):
    """The library's own rate: every millivolt read in pieces into one buffer, no Python between."""
    lib = _native.library()
    handle = rec._handle
    out = np.empty((PIECE, 2))
    start = time.perf_counter()
    for first in range(0, len(rec), PIECE):
        n = min(PIECE, len(rec) - first)
        status = lib.tt_read_millivolts(handle, first, n, 2, out.ctypes.data, 2 * n)
        assert status == 0
    return time.perf_counter() - start


def chunks_pass(rec):
    start = time.perf_counter()
    for _ in rec.chunks(PIECE):
        pass
    return time.perf_counter() - start


def dask_max(paths, workers, work):
    import logging

    import dask.array as da
    from dask.distributed import Client, LocalCluster

    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                      dashboard_address=None, silence_logs=logging.ERROR,
                      local_directory=work) as cluster, \
            Client(cluster) as client:
        arrays = da.concatenate([tracetext.dask_array(p, chunk=PIECE) for p in paths])
        arrays.max().compute()  # the workers open their recordings once
        times = []
        for _ in range(RUNS):
            start = time.perf_counter()
            arrays.max().compute()
            times.append(time.perf_counter() - start)
        client.close()
    return statistics.median(times)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    gen = os.path.join(build, "bench", "tracetext-gen")
    root = os.environ.get("WORK") or ("/dev/shm" if os.access("/dev/shm", os.W_OK) else "/tmp")
    work = tempfile.mkdtemp(dir=root)
    try:
        # Data words only, and a range switch every 64 words (a calibration record each).
        for kind, options in (("data only", []), ("a record every 64 words", ["--ranges=64"])):
            big = os.path.join(work, "big.rmd")
            generate(gen, big, SIZE, *options)
            mine, own = slice_medians(big)
            print("rec.mv[i:i+1000] at a random place, %s: median %.1f us, the library's call "
                  "alone %.1f us (goal: under 50 us)" % (kind, mine * 1e6, own * 1e6))
        with tracetext.open(big) as rec:  # the one with records
            pairs = []
            for _ in range(RUNS):
                pairs.append((library_pass(rec), chunks_pass(rec)))
            own = statistics.median(a for a, _ in pairs)
            mine = statistics.median(b for _, b in pairs)
            ratio = statistics.median(a / b for a, b in pairs)
            mb = len(rec) * 16 / 1e6
            print("chunks of 1 Mi samples over %d MB: %.0f MB/s of millivolts, the library's %.0f: "
                  "%.2f of its rate (goal: at least 0.9)"
                  % (SIZE // 10**6, mb / mine, mb / own, ratio))
        os.remove(big)
        paths = []
        for k in range(8):
            paths.append(os.path.join(work, "rec%d.rmd" % k))
            generate(gen, paths[-1], EIGHT, "--seed=%d" % (k + 1), "--records")
        one, two = dask_max(paths, 1, work), dask_max(paths, 2, work)
        print("dask max over 8 x %d MB: one worker %.2f s, two %.2f s: %.2f times faster "
              "(goal: at least 1.5)" % (EIGHT // 10**6, one, two, one / two))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
