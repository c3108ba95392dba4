#!/usr/bin/env python3
"""Writes the seeds of outputs_fuzz into outputs_corpus/ beside this script: each a choice of
output type, options and block sizes in the leading bytes outputs_fuzz.cpp lays out, then a
recording. Together they reach every type and every check; a few are sets the types refuse."""

import pathlib
import struct

KINDS = ["text", "csv", "npy", "wav", "svg"]
RATES = ["1", "7", "1000", "44100", "48k", "3M", "1.5G", "2147483647", "2.5", "0.3",
         "33.333333333", "12345.678901", "999999999999", "0.000000001"]
SEPARATORS = ["tab", "space", "semicolon", "comma"]
READER_BLOCKS = [1, 2, 3, 5, 8, 61, 1024, 16384]
OUTPUT_BLOCKS = [1, 2, 3, 7, 64, 100, 4096, 65536]
CHANNELS = ["a", "b", "both"]


def choice(kind, channels="both", fmt=None, index=False, header=False, separator=None,
           decimal=None, process_comma=False, process_decimal=False, size=None, rate=None,
           split=0, reduce=0, span=None, reader=16384, output=65536, riff=None, title=b""):
    """The leading bytes of one seed; span is (From, To), To None for no end."""
    export = CHANNELS.index(channels)
    if fmt is not None:
        export |= 4 | (8 if fmt == "mv" else 0)
    export |= (16 if index else 0) | (32 if header else 0)
    export |= (64 if separator else 0) | (128 if decimal else 0)
    text = SEPARATORS.index(separator) if separator else 0
    text |= (4 if decimal == "," else 0) | (8 if process_comma else 0)
    text |= (16 if process_decimal else 0) | (32 if size else 0)
    out = bytearray([KINDS.index(kind), export, text, RATES.index(rate) + 1 if rate else 0])
    assert split < 128
    out.append(128 | split if split else 0)
    out.append(reduce_byte(reduce))
    if span:
        first, last = span
        assert first % 3 == 0 and first // 3 < 128
        assert last is None or ((last - first) % 2 == 0 and (last - first) // 2 < 255)
        out += bytes([128 | first // 3, 255 if last is None else (last - first) // 2])
    else:
        out += bytes([0, 0])
    out.append(READER_BLOCKS.index(reader) | OUTPUT_BLOCKS.index(output) << 3)
    if riff is None:
        out.append(0)
    else:
        assert (riff - 72) % 6 == 0 and 0 <= (riff - 72) // 6 < 128
        out.append(1 | (riff - 72) // 6 << 1)
    width, height = size or (1200, 601)
    assert 1 <= width <= 3000 and (height - 1) % 6 == 0 and (height - 1) // 6 < 256
    out += struct.pack("<HB", width - 1, (height - 1) // 6)
    assert len(title) < 48
    out.append(len(title))
    return bytes(out) + title


def reduce_byte(reduce):
    if not reduce:
        return 0
    if reduce - 1 < 64:
        return 128 | (reduce - 1)
    assert (reduce - 1) % 41 == 0 and (reduce - 1) // 41 < 64
    return 128 | 64 | (reduce - 1) // 41


def words(values):
    return b"".join(struct.pack("<H", v & 0xFFFF) for v in values)


def samples(n, first=0, step_a=7, step_b=13):
    """N data words whose samples wander over 1..255 (A) and 0..255 (B)."""
    return words([(1 + (first + i * step_a) % 255) | ((first + i * step_b) % 256) << 8
                  for i in range(n)])


def offset(channel, value):
    return words([0, 6, 2 + channel, 0, value, 0])


def scale(channel, k):
    return words([0, 5, 11 + channel, k & 0xFFFF, k >> 16])


def skipped(kind, length):
    return words([0, length, kind] + [0x0101] * (length - 3))


def mixed(n):
    """N samples with every kind of record among them, the calibrations changing mid-run."""
    out = b""
    for i in range(0, n, 37):
        out += samples(min(37, n - i), i)
        out += [offset(0, -40 + i % 90), scale(1, 3 + i * 977), skipped(77, 4 + i % 5),
                offset(1, 200 - i % 300), scale(0, 0xFFFFFFFF - i)][i // 37 % 5]
    return out


SEEDS = {
    # Text lines of every mode, with index and time columns, separators and blocks.
    "text_default": choice("text") + mixed(200),
    "text_samples_a_index_rate": choice("text", "a", fmt="samples", index=True, rate="1000")
    + mixed(150),
    "text_b_semicolon_comma": choice("text", "b", fmt="mv", separator="semicolon", decimal=",",
                                     rate="2.5") + mixed(120),
    "text_space_both_samples": choice("text", fmt="samples", separator="space", index=True)
    + samples(80),
    "text_header_split": choice("text", header=True, split=7, index=True, rate="0.3")
    + mixed(50),
    "text_split_one_line_parts": choice("text", "a", split=1) + samples(20),
    "text_range": choice("text", index=True, rate="44100", span=(30, 70)) + mixed(200),
    "text_range_to_the_end": choice("text", "b", index=True, span=(99, None)) + mixed(130),
    "text_range_empty": choice("text", header=True, span=(0, 0)) + mixed(10),
    "text_range_past_the_end": choice("text", span=(381, 389)) + samples(20),
    "text_no_samples_header": choice("text", header=True, index=True, rate="7")
    + offset(0, 3) + skipped(9, 3),
    "text_empty": choice("text"),
    "text_process_decimal": choice("text", process_comma=True, process_decimal=True,
                                   separator="space") + mixed(60),
    "text_small_blocks": choice("text", index=True, rate="12345.678901", reader=1, output=1,
                                split=9) + mixed(90),
    "text_odd_blocks": choice("text", "a", rate="33.333333333", reader=3, output=7)
    + mixed(100) + b"\x05",
    "text_fast_rates": choice("text", rate="999999999999", index=True, reader=61, output=100)
    + samples(40),
    "text_slow_rate": choice("text", "b", fmt="samples", rate="0.000000001", span=(3, 9))
    + samples(12),
    "text_cut_record": choice("text", index=True) + samples(30) + words([0, 6, 2, 0]),
    "text_long_skip": choice("text", reader=5) + samples(10) + words([0, 40, 99])
    + samples(10),
    # Text for a spreadsheet.
    "csv_default": choice("csv") + mixed(70),
    "csv_split_rows": choice("csv", reduce=10, split=3, index=True) + mixed(200),
    "csv_decimal_comma": choice("csv", decimal=",", rate="48k") + mixed(40),
    # Reduced rows as text.
    "rows_text_mv": choice("text", reduce=7, index=True, rate="7") + mixed(160),
    "rows_text_samples_b": choice("text", "b", fmt="samples", reduce=83, header=True)
    + mixed(400),
    "rows_text_range_split": choice("text", reduce=5, span=(12, 96), split=4, header=True,
                                    rate="3M") + mixed(150),
    "rows_text_one": choice("text", "a", reduce=1, index=True, reader=2, output=3) + mixed(45),
    # Arrays.
    "npy_mv_both": choice("npy") + mixed(120),
    "npy_samples_a": choice("npy", "a", fmt="samples", reader=8, output=64) + mixed(90),
    "npy_samples_both": choice("npy", fmt="samples", output=100) + mixed(300),
    "npy_mv_b_range": choice("npy", "b", fmt="mv", span=(6, 40)) + mixed(80),
    "npy_empty": choice("npy", "a"),
    "npy_rows_mv": choice("npy", reduce=9, reader=3) + mixed(200),
    "npy_rows_samples_b": choice("npy", "b", fmt="samples", reduce=42) + mixed(300),
    # Sounds.
    "wav_mono_a": choice("wav", "a", rate="44100") + mixed(101),
    "wav_stereo": choice("wav", rate="48k", output=64) + mixed(90),
    "wav_b_odd": choice("wav", "b", rate="1", reader=2) + samples(33),
    "wav_rf64_at_once": choice("wav", rate="1000", riff=72) + samples(10),
    "wav_rf64_past_limit": choice("wav", "a", rate="2147483647", riff=72 + 6 * 20)
    + samples(200),
    "wav_riff_at_limit": choice("wav", "a", rate="1000", riff=72 + 6 * 10) + samples(60),
    "wav_riff_under_limit": choice("wav", rate="1.5G", riff=72 + 6 * 120) + samples(300),
    "wav_empty_range": choice("wav", rate="7", span=(0, 0)) + samples(5),
    # The picture, its title's bytes of any kind.
    "svg_default": choice("svg", title=b"trace.rmd") + mixed(300),
    "svg_title_markup": choice("svg", title=b"<a href=\"x\">R&D &amp; 'q' ]]> \t\r\n\x01\x7f</a>")
    + mixed(40),
    "svg_title_not_utf8": choice("svg", "a", title=b"\xff\xc0\x80\xed\xa0\x80\xef\xbf\xbe"
                                 b"\xc2\x85\xf4\x90\x80\x80\xe2\x82") + samples(30),
    "svg_title_utf8": choice("svg", "b", fmt="samples",
                             title="Messung \u00b5V \u2014 \U0001f600".encode()) + samples(25),
    "svg_least_size_rate": choice("svg", size=(250, 259), rate="12345.678901",
                                  decimal=",") + mixed(100),
    "svg_wide_many": choice("svg", size=(2000, 301), rate="1000")
    + mixed(3500),
    # More samples than the least picture has bins for: they double in width.
    "svg_bins_merge": choice("svg", "a", size=(250, 163), rate="1000") + mixed(16000),
    "svg_calibration_marks": choice("svg", "a", rate="7")
    + b"".join(samples(3, i) + scale(0, 32 * (i + 1)) for i in range(60)),
    "svg_empty": choice("svg"),
    "svg_range": choice("svg", span=(300, 360), process_decimal=True, process_comma=True)
    + mixed(500),
    # Sets the types refuse.
    "refused_text_size": choice("text", size=(400, 301)) + samples(5),
    "refused_npy_header": choice("npy", header=True) + samples(5),
    "refused_wav_no_rate": choice("wav") + samples(5),
    "refused_wav_fraction": choice("wav", rate="2.5") + samples(5),
    "refused_svg_split": choice("svg", split=3) + samples(5),
    "refused_svg_small": choice("svg", size=(100, 97)) + samples(5),
    "refused_comma_beside_comma": choice("text", separator="comma", decimal=",") + samples(5),
    "refused_header_split_one": choice("text", header=True, split=1) + samples(5),
}


def main():
    folder = pathlib.Path(__file__).resolve().parent / "outputs_corpus"
    folder.mkdir(exist_ok=True)
    for old in folder.iterdir():
        old.unlink()
    for name, data in SEEDS.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
