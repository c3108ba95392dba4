"""Times and rates by the converter's rules: sample_at as --from=Ns starts, the time index of
to_pandas as the text's t[s] column read by pandas, and the rates the converter takes."""

import decimal
import io
import math
import random
import subprocess
from fractions import Fraction

import numpy as np
import pandas as pd
import pytest

import tracetext
from helpers import CLI, cli

RATES = ["3", "7", "44100", "2.5M", "0.5", "1000.5", "123.456789", "1G", "96k", "0.001"]
# Times as text, as floats (by their shortest text) and as other numbers.
SECONDS = [
    "0", "0.1", "1.5", "0.3333333", "2", "10.000000001", "0.00001s", "00.50", "999999999999",
    "1" + "0" * 25, "0." + "0" * 30 + "1",
    0, 3, 0.1, 0.7, 1 / 3, 2 / 3, 1e-05, 1.5e-07, 12.25, Fraction(1, 8), decimal.Decimal("0.35"),
]


@pytest.fixture(scope="module")
def rec_path(recordings):
    return recordings["signal"]


def hertz(text):
    """The exact rate of a rate's text."""
    power = {"k": 3, "M": 6, "G": 9}.get(text[-1], 0)
    return Fraction(text.rstrip("kMG")) * 10**power


def converter_text(seconds):
    if isinstance(seconds, str):
        return seconds.rstrip("s")
    if isinstance(seconds, float):
        return format(decimal.Decimal(repr(seconds)), "f")
    if isinstance(seconds, Fraction):
        return format(decimal.Decimal(seconds.numerator) / seconds.denominator, "f")
    return format(decimal.Decimal(seconds), "f")


def converter_first_sample(path, rate, seconds):
    """The index of the first line that --from=Ns writes, None for no line, or the exact
    answer when the converter cannot tell (more digits than its arithmetic holds)."""
    text = converter_text(seconds)
    r = subprocess.run([str(CLI), "--rate=" + rate, "--from=%ss" % text, "--index", "-f",
                        "samples", "-c", "a", "-o", "-", str(path)], capture_output=True)
    if r.returncode == 2 and b"invalid time" in r.stderr and len(text) > 19:
        q = Fraction(text) * hertz(rate)
        return -(-q.numerator // q.denominator)
    assert r.returncode == 0, r.stderr
    first = r.stdout.split(b"\r\n", 1)[0]
    return int(first.split(b"\t")[0]) if first else None


@pytest.mark.parametrize("rate", RATES)
def test_sample_at_is_where_from_seconds_starts(rate, rec_path):
    with tracetext.open(rec_path, rate=rate) as rec:
        for seconds in SECONDS + [float(rec.time(len(rec) - 1)), rec.time(len(rec) // 3)]:
            want = converter_first_sample(rec_path, rate, seconds)
            got = rec.sample_at(seconds)
            if want is None:
                assert got >= len(rec), seconds
            else:
                assert got == want, seconds


@pytest.mark.parametrize("rate", RATES)
def test_time_is_the_exact_time_and_comes_back_through_sample_at(rate, rec_path):
    rng = random.Random(rate)
    with tracetext.open(rec_path, rate=rate) as rec:
        n = len(rec)
        for i in [0, 1, 2, n - 1, -1] + [rng.randrange(n) for _ in range(300)]:
            t = rec.time(i)
            k = i % n
            exact = Fraction(k) / hertz(rate)
            # The nearest double, or the one below when the nearest one's text is past it.
            nearest = float(exact)
            if Fraction(repr(nearest)) > exact:
                assert t == math.nextafter(nearest, -math.inf)
            else:
                assert t == nearest
            assert rec.sample_at(t) == k
        assert rec.time(len(rec) - 1) == rec.time(-1)
        with pytest.raises(IndexError):
            rec.time(-n - 1)


def read_text(path, *options):
    out = cli("--header", *options, "-o", "-", path)
    return pd.read_csv(io.BytesIO(out), sep="\t", float_precision="round_trip")


def same_values(got, want):
    assert got.shape == want.shape
    assert np.array_equal(np.asarray(got, dtype=np.float64), np.asarray(want, dtype=np.float64))


@pytest.mark.parametrize("rate", ["3", "44100", "2.5M", "0.5", "123.456789"])
@pytest.mark.parametrize("unit, fmt", [("mv", "mv"), ("raw", "samples")])
@pytest.mark.parametrize("channels", ["both", "a", "b"])
def test_to_pandas_is_the_text_output_read_by_pandas(rate, unit, fmt, channels, recordings):
    path = recordings["records-seed7"]
    with tracetext.open(path, rate=rate) as rec:
        n = len(rec)
        for start, stop in [(0, None), (1000, 23456), (n - 5, n + 10), (7, 7)]:
            frame = rec.to_pandas(start, stop, unit=unit, index="time", channels=channels)
            bounds = ["--from=%d" % start] + (["--to=%d" % stop] if stop is not None else [])
            text = read_text(path, "--rate=" + rate, "-f", fmt, "-c", channels, *bounds)
            assert list(frame.columns) == list(text.columns[1:])
            assert frame.index.name == text.columns[0] == "t[s]"
            same_values(frame.index, text["t[s]"])
            same_values(frame.to_numpy(), text[text.columns[1:]].to_numpy())
            expected_dtype = np.float64 if unit == "mv" else np.uint8
            assert all(frame.dtypes == expected_dtype)


def test_the_sample_index_is_the_text_index_column(recordings):
    path = recordings["signal"]
    with tracetext.open(path) as rec:
        frame = rec.to_pandas(-1000)
        text = read_text(path, "--index", "--from=%d" % (len(rec) - 1000))
        assert frame.index.name == "index" and list(frame.columns) == ["A[mV]", "B[mV]"]
        assert np.array_equal(frame.index.to_numpy(), text["index"].to_numpy())
        same_values(frame.to_numpy(), text[["A[mV]", "B[mV]"]].to_numpy())
        one = rec.b.to_pandas(10, 20, unit="raw")
        assert list(one.columns) == ["B[samples]"] and list(one.index) == list(range(10, 20))


@pytest.mark.parametrize(
    "rate",
    ["1", "44100", "44100.0", "5k", "2.5M", "1G", "999999999999", "0.000000001", "1.5k",
     "0", "-1", "1e3", "1000000000000", "1.1234567891", "abc", "", "5K", "1.", ".5", "0.0",
     "12345678901234567890", "123456789012345678901", "0.000000003", "7M"],
)
def test_the_rates_taken_are_the_converters(rate, recordings, converted):
    r = subprocess.run([str(CLI), "--rate=" + rate, "--info=json", str(recordings["small"])],
                       capture_output=True)
    if r.returncode == 0:
        with tracetext.open(recordings["small"], rate=rate) as rec:
            want = converted["small"].info("--rate=" + rate)["duration_s"]
            assert rec.info()["duration_s"] == want
    else:
        assert r.returncode == 2
        with pytest.raises(ValueError):
            tracetext.open(recordings["small"], rate=rate)


@pytest.mark.parametrize(
    "number, text",
    [(44100, "44100"), (44100.0, "44100"), (2.5e6, "2.5M"), (0.5, "0.5"), (1e-09, "0.000000001"),
     (Fraction(1, 4), "0.25"), (decimal.Decimal("96e3"), "96k"), (np.int32(8000), "8000")],
)
def test_a_rate_as_a_number_is_its_decimal_text(number, text, recordings):
    with tracetext.open(recordings["small"], rate=number) as a:
        with tracetext.open(recordings["small"], rate=text) as b:
            assert a.info() == b.info()
            assert a.rate == b.rate == float(hertz(text))
            assert type(a.rate) is (int if hertz(text).denominator == 1 else float)


def test_a_rate_must_be_a_decimal_number(recordings):
    for wrong, error in [(Fraction(1, 3), ValueError), (True, TypeError), (-5, ValueError),
                         (float("inf"), ValueError), ([44100], TypeError)]:
        with pytest.raises(error):
            tracetext.open(recordings["small"], rate=wrong)
    with tracetext.open(recordings["small"]) as rec:
        assert rec.rate is None
        with pytest.raises(ValueError, match="without a rate"):
            rec.time(0)
        with pytest.raises(ValueError, match="without a rate"):
            rec.sample_at(1)
        with pytest.raises(ValueError, match="without a rate"):
            rec.to_pandas(index="time")
