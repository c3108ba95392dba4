"""The library against the converter, through ctypes as a Python program would call it.

Over generated recordings (records of every kind, range switches, a signal, data only), ramps
whose extremes lie at the edges of any span, and the fuzz corpus: ranges with edges at 0, at block edges (multiples of 8192, and one either side), at
the edges of the blocks' summaries (multiples of 8192 x 16), at the end, and at random, read in
samples and in millivolts of each channel, must equal the same slice of the converter's npy
outputs bit for bit; envelopes must equal numpy's min/max over the shares floor(c * count /
columns), NaN for a column without samples; the calibration table must equal that of a slow
decoder written here; the facts must equal --info=json's.

Usage: compare_test.py BUILD_DIR SOURCE_DIR (skips, status 77, without numpy, unless CI=true)
"""
import ctypes as C
import json
import os
import random
import struct
import subprocess
import sys
import tempfile

try:
    import numpy as np
except ImportError:
    if os.environ.get("CI") == "true":
        sys.exit("FAIL: numpy is missing, and CI installs python3-numpy")
    print("SKIP: numpy is not installed")
    sys.exit(77)

BLOCK = 8192
GROUP = BLOCK * 16
build, source = sys.argv[1:3]
cli = os.path.join(build, "src", "cli", "tracetext-cli")
gen = os.path.join(build, "bench", "tracetext-gen")
corpus = os.path.join(source, "tests", "fuzz", "corpus")

lib = C.CDLL(os.path.join(build, "src", "library", "libtracetext.so.1"))
u64, dbl_p, u8_p = C.c_uint64, C.POINTER(C.c_double), C.POINTER(C.c_uint8)


class Facts(C.Structure):
    _fields_ = [("bytes", u64), ("words", u64), ("odd_byte", C.c_int32), ("samples", u64),
                ("offset_a", u64), ("offset_b", u64), ("scale_a", u64), ("scale_b", u64),
                ("skipped", u64), ("cut_short", u64)]


class Calibration(C.Structure):
    _fields_ = [("sample", u64), ("offset", C.c_int32), ("scale_mv", C.c_double)]


lib.tt_open.argtypes = [C.c_char_p, C.c_void_p, C.c_void_p, C.POINTER(C.c_void_p)]
lib.tt_close.argtypes = [C.c_void_p]
lib.tt_get_facts.argtypes = [C.c_void_p, C.POINTER(Facts)]
lib.tt_read_samples.argtypes = [C.c_void_p, u64, u64, C.c_int, u8_p, u64]
lib.tt_read_millivolts.argtypes = [C.c_void_p, u64, u64, C.c_int, dbl_p, u64]
lib.tt_calibration_count.argtypes = [C.c_void_p, C.c_int, C.POINTER(u64)]
lib.tt_get_calibrations.argtypes = [C.c_void_p, C.c_int, u64, u64, C.POINTER(Calibration)]
lib.tt_envelope.argtypes = [C.c_void_p, u64, u64, C.c_uint32, C.c_int, C.c_int, dbl_p, dbl_p,
                            u64]
lib.tt_last_error.restype = C.c_char_p
CHANNELS = {"a": 0, "b": 1, "both": 2}

failures = []


def fail(what):
    failures.append(what)
    if len(failures) <= 30:
        print("FAIL:", what)


def call(name, *args):
    status = getattr(lib, name)(*args)
    if status != 0:
        raise RuntimeError("%s: status %d: %s" % (name, status, lib.tt_last_error().decode()))


def slow_decode(data):
    """Each sample's calibration per channel, word by word: a word whose low byte is 0 starts a
    control record (its length, its type, then the type's words; past the end each word is 0)."""
    words = struct.unpack("<%dH" % (len(data) // 2), data[: len(data) // 2 * 2])
    n = len(words)
    now = [(128, 32000), (128, 32000)]  # offset, the scale's 32-bit value (k / 32 mV)
    table = [[], []]
    samples = 0
    i = 0

    def word(k):
        return words[k] if k < n else 0

    while i < n:
        w = words[i]
        if w & 0xFF:
            for c in (0, 1):
                if not table[c] or table[c][-1][1:] != now[c]:
                    table[c].append((samples,) + now[c])
            samples += 1
            i += 1
            continue
        length, kind = word(i + 1), word(i + 2)
        i += 3
        if kind in (2, 3):
            offset = word(i + 1)
            now[kind - 2] = (offset - 65536 if offset >= 32768 else offset, now[kind - 2][1])
            i += 3
        elif kind in (11, 12):
            now[kind - 11] = (now[kind - 11][0], word(i + 1) << 16 | word(i))
            i += 2
        else:
            i += max(length - 3, 0)
    for c in (0, 1):
        if not table[c]:
            table[c].append((0, 128, 32000))
    return samples, table


def convert(name, out, *options):
    subprocess.run([cli, "-q", *options, "-o", out, name], check=True)
    return np.load(out)


def library_table(handle, channel):
    count = u64()
    call("tt_calibration_count", handle, channel, C.byref(count))
    entries = (Calibration * count.value)()
    call("tt_get_calibrations", handle, channel, 0, count.value, entries)
    return [(e.sample, e.offset, e.scale_mv) for e in entries]


def check_facts(handle, name, info):
    facts = Facts()
    call("tt_get_facts", handle, C.byref(facts))
    got = {f: getattr(facts, f) for f, _ in Facts._fields_}
    want = {"bytes": info["bytes"], "words": info["words"], "odd_byte": int(info["odd_byte"]),
            "samples": info["samples"], **info["records"]}
    if got != want:
        fail("%s: facts %s, --info says %s" % (name, got, want))


def check_table(handle, name, data, info, samples, rng):
    decoded_samples, tables = slow_decode(data)
    if decoded_samples != samples:
        fail("%s: the slow decoder has %d samples, the converter %d"
             % (name, decoded_samples, samples))
    for c, key in ((0, "a"), (1, "b")):
        want = [(s, o, k / 32.0) for s, o, k in tables[c]]
        got = library_table(handle, c)
        if got != want:
            first = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), None)
            fail("%s: channel %s's table has %d entries, the slow decoder %d; first apart: %s"
                 % (name, key, len(got), len(want), first))
        # Entries alone and a few at a time, from anywhere, those at a block's start too.
        picks = [i for i, e in enumerate(want) if e[0] % BLOCK == 0] + [
            rng.randrange(len(want)) for _ in range(20)]
        for i in picks:
            n = min(len(want) - i, 1 + i % 3)
            entries = (Calibration * n)()
            call("tt_get_calibrations", handle, c, i, n, entries)
            if [(e.sample, e.offset, e.scale_mv) for e in entries] != want[i:i + n]:
                fail("%s: channel %s's table entries %d to %d" % (name, key, i, i + n))
        # --info counts the same changes and lists the first ten, with one at sample 0 where the
        # records before it left other than the defaults.
        listed = [(x["sample"], x["offset"], x["scale_mv"]) for x in info[key]["first_changes"]]
        changes = got[1:] if got[0] == (0, 128, 1000.0) else got
        if len(changes) != info[key]["changes"] or changes[:10] != listed:
            fail("%s: channel %s's table is not --info's changes" % (name, key))


def edges_of(samples, rng):
    marks = {0, 1, samples, max(samples - 1, 0)}
    for step in (BLOCK, GROUP):
        for k in range(1, samples // step + 1):
            marks.update((k * step - 1, k * step, k * step + 1))
    # Within the last block of a group, where a range takes all but one of its summaries.
    marks.update(k * GROUP - rng.randrange(1, BLOCK) for k in range(1, samples // GROUP + 2))
    marks.update(rng.randrange(samples + 1) for _ in range(8))
    return sorted(m for m in marks if 0 <= m <= samples)


def ranges_of(samples, rng):
    """Some edges to the end and from 0, and random pairs of edges."""
    edges = edges_of(samples, rng)
    some = rng.sample(edges, min(len(edges), 16))
    pairs = {(0, samples)} | {(e, samples) for e in some} | {(0, e) for e in some}
    for _ in range(25):
        a, b = sorted((rng.choice(edges), rng.choice(edges)))
        pairs.add((a, b))
        a = rng.choice(edges)
        pairs.add((a, min(samples, a + rng.randrange(1, 3 * BLOCK))))
    return sorted(pairs)


def same_bits(got, want):
    return got.shape == want.shape and np.array_equal(
        np.ascontiguousarray(got).view(np.uint64), np.ascontiguousarray(want).view(np.uint64))


def read(handle, kind, start, end, channel):
    count = end - start
    values = count * (2 if channel == 2 else 1)
    if kind == "mv":
        out = np.full(values, -1.0)
        call("tt_read_millivolts", handle, start, count, channel, out.ctypes.data_as(dbl_p), values)
    else:
        out = np.full(values, 7, dtype=np.uint8)
        call("tt_read_samples", handle, start, count, channel, out.ctypes.data_as(u8_p), values)
    return out


def check_slices(handle, name, outputs, ranges):
    for key, channel in CHANNELS.items():
        mv, raw = outputs["mv", key], outputs["samples", key]
        for start, end in ranges:
            got = read(handle, "mv", start, end, channel)
            if not same_bits(got, mv[start:end].reshape(-1)):
                fail("%s: millivolts [%d, %d) of %s differ from npy" % (name, start, end, key))
            got = read(handle, "samples", start, end, channel)
            if not np.array_equal(got, raw[start:end].reshape(-1)):
                fail("%s: samples [%d, %d) of %s differ from npy" % (name, start, end, key))


def envelope(handle, start, end, columns, channel, unit):
    room = columns * (2 if channel == 2 else 1)
    low, high = np.zeros(room), np.zeros(room)
    call("tt_envelope", handle, start, end - start, columns, channel, unit,
         low.ctypes.data_as(dbl_p), high.ctypes.data_as(dbl_p), room)
    return low, high


def expected_envelope(values, start, end, columns):
    """numpy's min and max of each share; values is one channel (n,) or both (n, 2)."""
    count = end - start
    cuts = start + np.arange(columns + 1, dtype=np.int64) * count // columns
    shape = (columns,) + values.shape[1:]
    low, high = np.full(shape, np.nan), np.full(shape, np.nan)
    full = cuts[:-1] < cuts[1:]
    if full.any():
        # Between two shares with samples lie only empty ones, so each reduction is one share.
        starts = cuts[:-1][full] - start
        low[full] = np.minimum.reduceat(values[start:end], starts, axis=0)
        high[full] = np.maximum.reduceat(values[start:end], starts, axis=0)
    return low.reshape(-1), high.reshape(-1)


def same_envelope(got, want):
    nan_same = np.array_equal(np.isnan(got), np.isnan(want))
    return nan_same and same_bits(got[~np.isnan(got)], want[~np.isnan(want)])


def check_envelopes(handle, name, outputs, ranges, rng):
    samples = outputs["mv", "a"].shape[0]
    chosen = rng.sample(ranges, min(len(ranges), 8)) + [(0, samples)]
    # Spans that take all but one block of a summary, at either end.
    for k in range(1, samples // GROUP + 1):
        chosen += [(0, k * GROUP - rng.randrange(1, BLOCK)),
                   ((k - 1) * GROUP + rng.randrange(1, BLOCK), samples)]
    for start, end in chosen:
        count = end - start
        for columns in sorted({1, 7, 640, 2000, count + 3} if count < 2000 else {1, 7, 640, 2000}):
            for key, channel in CHANNELS.items():
                for unit, kind in ((0, "raw"), (1, "mv")):
                    values = outputs[kind, key]
                    want = expected_envelope(values, start, end, columns)
                    got = envelope(handle, start, end, columns, channel, unit)
                    if not (same_envelope(got[0], want[0]) and same_envelope(got[1], want[1])):
                        fail("%s: envelope of [%d, %d) at %d columns, %s in %s"
                             % (name, start, end, columns, key, kind))


def check_recording(name, tmp, rng):
    info = json.loads(subprocess.run([cli, "--info=json", name], check=True,
                                     capture_output=True).stdout)
    outputs = {}
    for kind in ("mv", "samples"):
        for key in CHANNELS:
            out = os.path.join(tmp, "%s-%s.npy" % (kind, key))
            outputs[kind, key] = convert(name, out, "-t", "npy", "-f", kind, "-c", key)
            if kind == "samples":
                outputs["raw", key] = outputs[kind, key].astype(np.float64)
    handle = C.c_void_p()
    call("tt_open", name.encode(), None, None, C.byref(handle))
    try:
        samples = info["samples"]
        check_facts(handle, name, info)
        with open(name, "rb") as f:
            check_table(handle, name, f.read(), info, samples, rng)
        ranges = ranges_of(samples, rng)
        check_slices(handle, name, outputs, ranges)
        check_envelopes(handle, name, outputs, ranges, rng)
    finally:
        call("tt_close", handle)


def write_ramps(path, samples):
    """A recording whose raw extremes over any span lie at its edges: channel A rises, B falls;
    A's offset moves now and then, B's scale at the start of every block."""
    words = []
    for i in range(samples):
        if i % 5000 == 0:
            words += [0, 6, 2, 0, (128 - i // 5000) & 0xFFFF, 0]
        if i % BLOCK == 0:
            words += [0, 5, 12, 32000 + 32 * (i // BLOCK), 0]  # B's scale at each block's start
        words.append(1 + i * 254 // samples | (255 - i * 255 // samples) << 8)
    with open(path, "wb") as f:
        f.write(struct.pack("<%dH" % len(words), *words))


def main():
    rng = random.Random(32)
    with tempfile.TemporaryDirectory() as tmp:
        generated = [
            ("records1.rmd", ["--records", "--seed=1", "700001"]),  # odd: a last odd byte
            ("records2.rmd", ["--records", "--seed=2", "300000"]),
            ("ranges.rmd", ["--ranges=64", "--seed=3", "600000"]),
            ("signal.rmd", ["--signal", "500000"]),
            ("data.rmd", ["--seed=4", str(2 * (2 * GROUP + 3))]),
        ]
        names = []
        for name, args in generated:
            path = os.path.join(tmp, name)
            subprocess.run([gen, *args, path], check=True)
            names.append(path)
        names.append(os.path.join(tmp, "ramps.rmd"))
        write_ramps(names[-1], 3 * GROUP + 77)
        names += sorted(os.path.join(corpus, f) for f in os.listdir(corpus))
        for name in names:
            check_recording(name, tmp, rng)
    if failures:
        sys.exit("%d comparisons failed" % len(failures))
    print("compare: %d recordings, every slice, envelope, table and fact as the converter's"
          % len(names))


main()
