"""dask_array: lazy blocks read by whoever computes them, on a LocalCluster of two worker
processes over eight recordings as a lab would run it, with exactly the converter's values."""

import logging

import numpy as np
import pytest

import tracetext
from helpers import GEN, run

KINDS = ["--records", "--ranges=64", "--signal", ""]


@pytest.fixture(scope="module")
def archive(tmp_path_factory, converted):
    """Eight recordings of several kinds and lengths, with the converter's npy of each."""
    from helpers import Converted

    folder = tmp_path_factory.mktemp("archive")
    made = []
    for k in range(8):
        path = folder / ("rec%d.rmd" % k)
        options = [o for o in (KINDS[k % 4], "--seed=%d" % (k + 1)) if o]
        run([GEN, *options, 100_000 + 17_011 * k, path])
        made.append((str(path), Converted(path, folder)))
    return made


@pytest.fixture
def client():
    from dask.distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                           dashboard_address=None, silence_logs=logging.ERROR)
    with cluster, Client(cluster) as c:
        yield c


def test_a_statistic_over_eight_recordings_on_two_worker_processes(archive, client):
    import dask
    import dask.array as da

    millivolts = [tracetext.dask_array(path, chunk=20_000) for path, _ in archive]
    raw = [tracetext.dask_array(p, unit="raw", chunk=30_000, channels="b") for p, _ in archive]
    everything = da.concatenate(millivolts)
    counts = da.bincount(da.concatenate(raw), minlength=256)
    high, low, histogram = dask.compute(everything.max(axis=0), everything.min(axis=0), counts)

    direct = np.concatenate([c.npy("mv") for _, c in archive])
    direct_b = np.concatenate([c.npy("samples", "b") for _, c in archive])
    assert np.array_equal(high, direct.max(axis=0)) and np.array_equal(low, direct.min(axis=0))
    assert np.array_equal(histogram, np.bincount(direct_b, minlength=256))

    # The blocks were read in the workers, each from the recordings it opened itself.
    opened = client.run(lambda: sorted({path for path, _ in tracetext._dask._open}))
    assert len(opened) == 2
    assert sorted(set().union(*opened.values())) == sorted(path for path, _ in archive)
    assert not tracetext._dask._open


def test_the_array_is_the_npy_in_blocks_of_the_size_asked(archive):
    path, conv = archive[1]
    for unit, fmt in (("mv", "mv"), ("raw", "samples")):
        for channels in ("both", "a", "b"):
            x = tracetext.dask_array(path, unit=unit, chunk=7_000, channels=channels)
            want = conv.npy(fmt, channels)
            assert x.shape == want.shape and x.dtype == want.dtype
            assert all(c == 7_000 for c in x.chunks[0][:-1]) and sum(x.chunks[0]) == len(want)
            got = x.compute(scheduler="threads")
            assert got.tobytes() == want.tobytes()
            part = x[12_345:23_456].compute(scheduler="sync")
            assert part.tobytes() == want[12_345:23_456].tobytes()


def test_an_empty_recording_and_a_changed_one(recordings, tmp_path):
    empty = tracetext.dask_array(str(recordings["empty"]))
    assert empty.shape == (0, 2) and empty.compute(scheduler="sync").shape == (0, 2)
    path = tmp_path / "changing.rmd"
    path.write_bytes(recordings["small"].read_bytes())
    x = tracetext.dask_array(str(path))
    path.write_bytes(recordings["small"].read_bytes()[:1000])
    with pytest.raises(tracetext.Error, match="changed"):
        x.compute(scheduler="sync")
    with pytest.raises(tracetext.Error) as missing:
        tracetext.dask_array(str(tmp_path / "missing.rmd"))
    assert missing.value.errno is not None


def test_more_recordings_than_a_worker_keeps_open(archive, monkeypatch):
    # Each block may find its recording closed by another thread making room: it opens it again.
    import dask.array as da

    monkeypatch.setattr(tracetext._dask, "_KEPT", 1)
    arrays = [tracetext.dask_array(path, unit="raw", chunk=5_000) for path, _ in archive[:4]]
    got = da.concatenate(arrays).compute(scheduler="threads", num_workers=4)
    want = np.concatenate([c.npy("samples") for _, c in archive[:4]])
    assert got.tobytes() == want.tobytes()
    assert len(tracetext._dask._open) <= 1
