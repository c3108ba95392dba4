"""Indexing as NumPy indexes: every index of a table applied to the recording's indexers and to
the converter's npy of it, with the same result, bit for bit, or the same exception."""

import numpy as np
import pytest

import tracetext


class _Key:
    def __getitem__(self, key):
        return key


K = _Key()
N = 46_182  # samples of the recording below, past several of the index's blocks

# Indexes of the first axis alone (and of a 1-D channel).
ROWS = [
    K[0], K[1], K[-1], K[-N], K[N - 1], K[np.int64(7)], K[np.uint8(200)],
    K[:], K[::], K[5:17], K[17:5], K[-10:], K[:-10], K[-10:-3], K[-3:-10],
    K[::7], K[3::8191], K[1::4096], K[2::4097], K[::-1], K[::-3], K[100:10:-7], K[::-999],
    K[N:], K[N + 5:], K[-N - 5:],
    K[: N + 100], K[-N - 100 : 10], K[::N], K[::-N], K[:: N + 1], K[8191:8193], K[::16384],
    K[[0, 5, 5, 2]], K[[-1, 0]], K[np.array([[1, 2], [3, 40000]])], K[[]],
    K[np.arange(0, N, 999)],
    K[np.array([8191, 8192, 0, N - 1, 8191], dtype=np.uint32)], K[range(3, 30, 4)],
    K[...], K[..., 3], K[3, ...], K[None], K[None, 3:6], K[None, 4],
]
# Indexes with a second axis, for both channels.
PAIRS = [
    K[:, 0], K[:, 1], K[:, -1], K[:, -2], K[3, 1], K[-1, 0], K[5:9, :], K[5:9, ::-1],
    K[5:9, 1:], K[::-97, 0], K[[1, 2, 3], 1], K[[1, 2], [0, 1]], K[[[1], [2]], [0, 1]],
    K[3, [1, 0, 1]], K[..., 0], K[..., 1:], K[2:4, ...], K[:, None, 0], K[4, None],
    K[2:6, [True, False]],
    K[np.array([3, 1]), :],
]
# What NumPy refuses too, each with IndexError.
WRONG_ROWS = [
    K[N], K[-N - 1], K[2**40], K[[0, N]], K[[-N - 1]], K[1.5], K["a"], K[[1.5]], K[0, 0, 0],
    K[np.ones(3, bool)], K[..., ...],
]
WRONG_PAIRS = [K[0, 2], K[0, -3], K[:, 2], K[0, 0, 0], K[:, [0, 2]]]


@pytest.fixture(scope="module")
def rec(tmp_path_factory):
    from helpers import GEN, run

    path = tmp_path_factory.mktemp("indexing") / "rec.rmd"
    run([GEN, "--records", "--seed=11", 100_000, path])
    with tracetext.open(path) as rec:
        assert len(rec) == N
        yield rec


@pytest.fixture(scope="module")
def npys(rec, tmp_path_factory):
    from helpers import cli

    folder = tmp_path_factory.mktemp("npy")
    made = {}
    for fmt, unit in (("mv", "mv"), ("samples", "raw")):
        for channel in ("both", "a", "b"):
            out = folder / ("%s-%s.npy" % (fmt, channel))
            cli("-q", "-f", fmt, "-c", channel, "-o", out, rec.name)
            made[unit, channel] = np.load(out)
    return made


def views(rec, npys, pairs):
    """Each indexer with the converter's array of the same values."""
    for unit in ("mv", "raw"):
        yield getattr(rec, unit), npys[unit, "both"]
        if not pairs:
            yield getattr(rec.a, unit), npys[unit, "a"]
            yield getattr(rec.b, unit), npys[unit, "b"]


def same(got, want):
    assert type(got) is type(want)
    assert np.shape(got) == np.shape(want) and np.asarray(got).dtype == np.asarray(want).dtype
    assert np.asarray(got).tobytes() == np.asarray(want).tobytes()


@pytest.mark.parametrize("piece", [None, 1000])
@pytest.mark.parametrize(
    "key, pairs", [(k, False) for k in ROWS] + [(k, True) for k in PAIRS], ids=repr
)
def test_an_index_gives_what_numpy_gives(key, pairs, piece, rec, npys, monkeypatch):
    if piece:  # reads of many pieces, as a long recording's
        monkeypatch.setattr(tracetext._recording, "PIECE", piece)
    for view, array in views(rec, npys, pairs):
        try:
            want = array[key]
        except IndexError:
            with pytest.raises(IndexError):
                view[key]
            continue
        same(view[key], want)


@pytest.mark.parametrize(
    "key, pairs", [(k, False) for k in WRONG_ROWS] + [(k, True) for k in WRONG_PAIRS], ids=repr
)
def test_an_index_numpy_refuses_is_an_index_error(key, pairs, rec, npys):
    for view, array in views(rec, npys, pairs):
        with pytest.raises(IndexError):
            array[key]
        with pytest.raises(IndexError):
            view[key]


def test_a_boolean_mask_picks_the_samples_it_marks(rec, npys):
    mask = np.zeros(N, bool)
    mask[[0, 3, 8191, 8192, N - 1]] = True
    same(rec.mv[mask], npys["mv", "both"][mask])
    same(rec.b.raw[mask], npys["raw", "b"][mask])


def test_the_indexers_say_their_shape_and_type(rec):
    assert (rec.mv.shape, rec.mv.dtype, rec.mv.ndim, len(rec.mv)) == ((N, 2), np.float64, 2, N)
    assert (rec.raw.shape, rec.raw.dtype, rec.raw.size) == ((N, 2), np.uint8, 2 * N)
    assert (rec.a.mv.shape, rec.a.mv.dtype) == ((N,), np.float64)
    assert (rec.b.raw.shape, rec.b.raw.dtype, rec.b.raw.ndim) == ((N,), np.uint8, 1)


def test_iterating_gives_the_rows_in_order(rec, npys):
    rows = list(rec.a.raw)
    assert len(rows) == N
    same(np.array(rows, dtype=np.uint8), npys["raw", "a"])
    first = next(iter(rec.mv))
    same(first, npys["mv", "both"][0])


def test_a_result_is_an_array_of_its_own(rec, npys):
    part = rec.mv[10:20]
    part[:] = 0
    same(rec.mv[10:20], npys["mv", "both"][10:20])
    assert part.flags.writeable and part.flags.c_contiguous
