// --info's facts and --reduce's rows, checked against real conversions.
#include "support/testsupport.h"
#include "usage.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tracetext::test;

namespace {

// TRACETEXT_CLI is a path from the build. The README test takes the converter's directory from it.
const std::string Cli = TRACETEXT_CLI;
const std::string Python = "/usr/bin/python3";

class Info : public ::testing::Test {
protected:
    // Each run is a separate process with LC_ALL=C, so decimal output does not follow the
    // machine's locale unless a test passes another.
    TProcessResult Run(std::vector<std::string> Args, const std::string& Input = {}) {
        return RunProcess(Cli, Args, Input, {"LC_ALL=C"});
    }
    std::string P(const std::string& Name) const { return Dir.Path(Name); }
    // The bytes of every file in the folder whose name starts with Stem.
    std::size_t BytesOf(const std::string& Stem) const {
        // Sums the sizes of every entry beginning with Stem, so "out" covers out.txt and any parts
        // a split writes beside it. That total is compared with the text_bytes --info gives for
        // the whole set.
        std::size_t Sum = 0;
        for (const auto& E : Entries(Dir.Path()))
            if (E.rfind(Stem, 0) == 0) Sum += ReadFile(P(E)).size();
        return Sum;
    }
    TTempDir Dir;
};

// The value of "Key": in a JSON line, as text.
std::string Field(const std::string& Json, const std::string& Key) {
    // Returns the raw text after the first "Key": up to the next comma or closing brace: a number
    // as written, or a string with its quotes. A missing key gives "(none)", so the comparison
    // fails with a readable value.
    const std::string Tag = "\"" + Key + "\": ";
    const std::size_t At = Json.find(Tag);
    if (At == std::string::npos) return "(none)";
    const std::size_t Start = At + Tag.size();
    return Json.substr(Start, Json.find_first_of(",}", Start) - Start);
}

} // namespace

TEST_F(Info, TheTextSizeIsThatOfTheRealConversion) {
    // The trailing "x" leaves the recording one byte past whole words.
    WriteFile(P("rec.rmd"), MixedRecording(30000) + "x"); // and an odd last byte
    const std::vector<std::vector<std::string>> Cases = {
        {},
        {"-f", "samples"},
        {"-c", "a", "-d", ","},
        {"-c", "b", "-s", "space"},
        {"--index", "--header"},
        {"--rate=44100", "--index"},
        {"--rate=3", "--header", "-f", "samples", "-c", "a"},
        {"--split=7000", "--header", "--index"},
        {"--split=1000", "--rate=2.5M"},
        {"--from=100", "--to=20000", "--index", "--rate=7"},
        {"--from=29990", "--split=4"},
        {"--reduce=100", "--header", "--index", "--rate=1000"},
        {"--reduce=7", "-f", "samples", "-c", "b", "--split=500", "--header"},
        {"--reduce=1000000"},
        {"--from=50", "--to=50"},
    };
    // For each option set the folder is emptied, the file converted, and --info=json run with the
    // same options. The reported text_bytes must equal the bytes actually written.
    for (const auto& C : Cases) {
        for (const auto& E : Entries(Dir.Path()))
            if (E != "rec.rmd") std::remove(P(E).c_str());
        std::vector<std::string> Convert = {"-q", "-o", P("out.txt")}, Facts = {"--info=json"};
        Convert.insert(Convert.end(), C.begin(), C.end());
        Facts.insert(Facts.end(), C.begin(), C.end());
        Convert.push_back(P("rec.rmd"));
        Facts.push_back(P("rec.rmd"));
        ASSERT_EQ(Run(Convert).Status, 0) << ::testing::PrintToString(C);
        const TProcessResult R = Run(Facts);
        ASSERT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(Field(R.Out, "text_bytes"), std::to_string(BytesOf("out")))
            << ::testing::PrintToString(C);
        const auto Split = std::find(C.begin(), C.end(), "--split=7000") != C.end() ||
                           std::find(C.begin(), C.end(), "--split=1000") != C.end();
        // Only for these two split options is the part count checked, as the number of entries
        // other than the input.
        if (Split) {
            EXPECT_EQ(Field(R.Out, "parts"), std::to_string(Entries(Dir.Path()).size() - 1))
                << ::testing::PrintToString(C);
        }
    }
}

TEST_F(Info, TheFactsReadAsJsonAndAsText) {
    // Offsets and scales of both channels, a skipped record, and a record cut short at the end.
    WriteFile(P("rec.rmd"),
              WordBytes({0x0101, 0x0000, 6,      2,      0,      100,    0,  0x8080, 0x0000, 5,
                         11,     64,     0,      0xFF02, 0x0000, 4,      77, 0,      0x0000, 6,
                         3,      0,      0xFFF6, 0,      0x0203, 0x0000, 5,  12}));
    WriteFile(P("none.rmd"), "");
    // missing.rmd does not exist, so the run ends with status 1 after describing the other two.
    // The summary on standard error counts 2 described and 1 failed.
    const TProcessResult R =
        Run({"--info=json", "--rate=2", "-j", "2", P("rec.rmd"), P("none.rmd"), P("missing.rmd")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find("Unable to open " + P("missing.rmd")), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("tracetext-cli: 2 described, 0 skipped, 1 failed"), std::string::npos);
    // Python parses the JSON itself. There must be one line per described input, none for
    // missing.rmd, and null millivolt limits for the empty file.
    WriteFile(P("facts.json"), R.Out);
    const TProcessResult Check = RunProcess(Python, {"-c", R"(
import json, sys
lines = open(sys.argv[1] + '/facts.json').read().splitlines()
assert len(lines) == 2, lines
rec, none = (json.loads(l) for l in lines)
assert rec['file'].endswith('rec.rmd') and none['file'].endswith('none.rmd')
assert (rec['bytes'], rec['words'], rec['odd_byte'], rec['samples']) == (56, 28, False, 4), rec
assert rec['records'] == {'offset_a': 1, 'offset_b': 1, 'scale_a': 1, 'scale_b': 1,
                          'skipped': 1, 'cut_short': 1}, rec['records']
a, b = rec['a'], rec['b']
assert a['changes'] == 2 and [c['sample'] for c in a['first_changes']] == [1, 2], a
assert a['first_changes'][1] == {'sample': 2, 'offset': 100, 'scale_mv': 2}, a
assert (a['min_sample'], a['max_sample'], a['min_mv'], a['max_mv']) == (1, 128, -127000, 28000), a
assert b['changes'] == 1 and b['first_changes'][0]['offset'] == -10, b
assert (b['min_sample'], b['max_sample']) == (1, 255), b
assert rec['duration_s'] == 2.0, rec['duration_s']
assert none['samples'] == 0 and none['a']['min_mv'] is None and none['text_bytes'] == 0, none
print('ok')
)",
                                                     Dir.Path()});
    EXPECT_EQ(Check.Out, "ok\n") << Check.Err << R.Out;
    // The text form of the same facts, one indented block per input. "-d ," leaves these whole
    // numbers unchanged.
    const TProcessResult Text = Run({"--info", "-d", ",", P("rec.rmd"), P("none.rmd")});
    EXPECT_EQ(Text.Status, 0);
    EXPECT_NE(Text.Out.find("  samples: 4\n"), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("samples 1 to 128, mV -127000 to 28000"), std::string::npos);
    EXPECT_NE(Text.Out.find("none.rmd\n  bytes: 0 (0 words)\n  samples: 0\n"), std::string::npos);
    EXPECT_NE(Text.Out.find("samples none, mV none"), std::string::npos);
    // find and rfind agree only if the name appears once, in its block's heading.
    EXPECT_EQ(Text.Out.find("rec.rmd"), Text.Out.rfind("rec.rmd")) << "one block an input";
}

TEST_F(Info, ReducedRowsHoldEachChannelsExtremes) {
    WriteFile(P("rec.rmd"),
              WordBytes({0x0A05, 0x0B06, 0x0000, 6, 2, 0, 0, 0, 0x0C01, 0x0D07, 0x0E08}));
    const TProcessResult R =
        Run({"--reduce=2", "--header", "--index", "-f", "mv", "-d", ".", "-o", "-", P("rec.rmd")});
    // Per the expected rows, --reduce=2 gives one row per two samples, headed by its first
    // sample's index. The last row holds a single sample, so its minimum and maximum are equal.
    EXPECT_EQ(R.Status, 0) << R.Err;
    // The offset record in the second row makes channel A's zero 0 from its first sample on.
    EXPECT_EQ(R.Out, "index\tA_min[mV]\tA_max[mV]\tB_min[mV]\tB_max[mV]\r\n"
                     "0\t-123000\t-122000\t-118000\t-117000\r\n"
                     "2\t1000\t7000\t-116000\t-115000\r\n"
                     "4\t8000\t8000\t-114000\t-114000\r\n");
    // Per the expected list, the npy form holds channel A's minimum and maximum per row as
    // unsigned bytes, read back with numpy.
    ASSERT_EQ(Run({"-q", "--reduce=2", "-f", "samples", "-c", "a", "-o", P("r.npy"), P("rec.rmd")})
                  .Status,
              0);
    const TProcessResult Npy = RunProcess(
        Python,
        {"-c", "import sys, numpy as np; a = np.load(sys.argv[1]); print(a.dtype, a.tolist())",
         P("r.npy")});
    EXPECT_EQ(Npy.Out, "uint8 [[5, 6], [1, 7], [8, 8]]\n") << Npy.Err;
}

// Each case runs against rec.rmd and must fail with its message. --info refuses output options,
// --reduce takes a positive count and only text, csv and npy, and --size takes WIDTHxHEIGHT from 1
// to 20000, only with -t svg.
TEST_F(Info, UsageErrorsSayWhy) {
    WriteFile(P("rec.rmd"), WordBytes({0x0101}));
    const std::vector<TUsageCase> Cases = {
        {{"--info", "-o", "x.txt"}, "--info writes no file: -o does not go with it"},
        {{"--info", "-t", "npy"}, "--info writes no file: -t does not go with it"},
        {{"--info", "-n"}, "--info writes no file: -n does not go with it"},
        {{"--info=xml"}, "invalid --info 'xml': text or json"},
        {{"--reduce=0"}, "invalid --reduce '0': a count of samples from 1"},
        {{"--reduce=many"}, "invalid --reduce 'many': a count of samples from 1"},
        {{"--reduce=10", "-o", "x.wav", "--rate=8000"}, "--reduce is for text, csv and npy"},
        {{"--size=0x100", "-t", "svg"},
         "invalid --size '0x100': WIDTHxHEIGHT, each from 1 to "
         "20000 pixels"},
        {{"--size=20001x100", "-t", "svg"},
         "invalid --size '20001x100': WIDTHxHEIGHT, each from "
         "1 to 20000 pixels"},
        {{"--size=big", "-t", "svg"},
         "invalid --size 'big': WIDTHxHEIGHT, each from 1 to 20000 "
         "pixels"},
        {{"--size=100x100"}, "--size is for a picture: -t svg"},
    };
    ExpectUsageErrors(Cases, P("rec.rmd"),
                      [this](std::vector<std::string> Args) { return Run(Args); });
}

namespace {

// The converter and Python under a UTF-8 locale, as a user of non-ASCII names has them.
const std::vector<std::string> Utf8Locale = {"LC_ALL=C.UTF-8"};

// Two lowercase hex digits per byte, so names holding spaces, newlines or non-UTF-8 bytes survive
// the whitespace-split lines that Python reads back.
std::string Hex(const std::string& S) {
    std::string H;
    for (const char C : S) {
        char Two[3];
        std::snprintf(Two, sizeof Two, "%02x", static_cast<unsigned char>(C));
        H += Two;
    }
    return H;
}

} // namespace

TEST_F(Info, EveryNameReadsAsJsonAndGivesItsBytesBack) {
    // A name, and its "file" in UTF-8: U+FFFD for each byte of no well-formed sequence.
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string Name, File;
    } Cases[] = {
        {"bad\xFF.rmd", "bad" + R + ".rmd"},
        {"overlong\xC0\xAF.rmd", "overlong" + R + R + ".rmd"},
        {"surrogate\xED\xA0\x80.rmd", "surrogate" + R + R + R + ".rmd"},
        {"stray\x80\xBF.rmd", "stray" + R + R + ".rmd"},
        {"cut\xE6\x97.rmd", "cut" + R + R + ".rmd"},
        {"past\xF4\x90\x80\x80.rmd", "past" + R + R + R + R + ".rmd"},
        {"ctl\n\t\x01\x1B\x7F\xC2\x85.rmd", "ctl\n\t\x01\x1B\x7F\xC2\x85.rmd"},
        {"q\"\\.rmd", "q\"\\.rmd"},
        {"\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80.rmd",
         "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80.rmd"},
    };
    std::vector<std::string> Args = {"--info=json"};
    std::string Expected;
    for (const auto& C : Cases) {
        WriteFile(P(C.Name), WordBytes({0x0101}));
        Args.push_back(P(C.Name));
        // Each expected line holds the hex of the path as "file" should show it, then the hex of
        // the real path that "file_bytes" must give back.
        Expected += Hex(P(C.File)) + " " + Hex(P(C.Name)) + "\n";
    }
    const TProcessResult Facts = RunProcess(Cli, Args, {}, Utf8Locale);
    ASSERT_EQ(Facts.Status, 0) << Facts.Err;
    WriteFile(P("facts.json"), Facts.Out);
    WriteFile(P("expected"), Expected);
    // Python checks for no raw control byte other than the newline ending each line, and for every
    // line being valid UTF-8 and JSON. "file" must equal the shown form, "file_bytes" the real
    // name, and no C1 character may stay unescaped.
    const TProcessResult Check = RunProcess(Python,
                                            {"-c", R"(
import json, sys
d = sys.argv[1]
raw = open(d + '/facts.json', 'rb').read()
assert not any(b < 0x20 and b != 0x0A or b == 0x7F for b in raw), raw
lines = raw.decode('utf-8').split('\n')
assert lines.pop() == '', lines
expected = [l.split() for l in open(d + '/expected').read().splitlines()]
assert len(lines) == len(expected), (len(lines), len(expected))
for line, (file, name) in zip(lines, expected):
    o = json.loads(line)
    assert o['file'].encode('utf-8') == bytes.fromhex(file), (o['file'], file)
    assert bytes.fromhex(o['file_bytes']) == bytes.fromhex(name), (o['file_bytes'], name)
    assert not any(0x80 <= ord(c) <= 0x9F for c in line), line
print('ok')
)",
                                             Dir.Path()},
                                            {}, Utf8Locale);
    EXPECT_EQ(Check.Out, "ok\n") << Check.Err << Facts.Out;
    // The text form: the name on one line, its control characters as the messages show them.
    const TProcessResult Text =
        RunProcess(Cli, {"--info", P("ctl\n\t\x01\x1B\x7F\xC2\x85.rmd")}, {}, Utf8Locale);
    ASSERT_EQ(Text.Status, 0) << Text.Err;
    EXPECT_EQ(Text.Out.substr(0, Text.Out.find("  bytes:")), P("ctl ?????.rmd") + "\n") << Text.Out;
}

TEST_F(Info, ScalesAreExactAndCountsSayOneOrMany) {
    // Channel A's scale K / 32 mV at each of its samples; B's a single change at sample 0.
    const std::uint32_t Ks[] = {1, 33, 16, 74565, 32000 * 3, 0xFFFFFFFFu, 7};
    std::vector<std::uint16_t> W = {0x0000, 6, 3, 0, 100, 0};
    for (const std::uint32_t K : Ks)
        W.insert(W.end(), {0x0000, 5, 11, static_cast<std::uint16_t>(K),
                           static_cast<std::uint16_t>(K >> 16), 0x8080});
    WriteFile(P("rec.rmd"), WordBytes(W));
    const std::string Scales[] = {"0,03125", "1,03125",         "0,5",    "2330,15625",
                                  "3000",    "134217727,96875", "0,21875"};
    // "-d ," makes the text form write a comma as the decimal separator.
    const TProcessResult Text = Run({"--info", "-d", ",", P("rec.rmd")});
    ASSERT_EQ(Text.Status, 0) << Text.Err;
    std::string Changes = "  channel A: 7 calibration changes\n";
    for (std::size_t I = 0; I < std::size(Scales); ++I)
        Changes += "    from sample " + std::to_string(I) + ": offset 128, scale " + Scales[I] +
                   " mV per step\n";
    EXPECT_NE(Text.Out.find(Changes), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("  channel B: 1 calibration change\n"
                            "    from sample 0: offset 100, scale 1000 mV per step\n"),
              std::string::npos)
        << Text.Out;
    // Sample 0 is compared with the defaults: a record that sets them changes nothing.
    WriteFile(P("one.rmd"), WordBytes({0x0000, 5, 12, 32000, 0, 0x0101}));
    const TProcessResult One = Run({"--info", P("one.rmd")});
    // Counts take the singular only at one: 6 words but 1 word, 7 changes but 1 change.
    EXPECT_NE(One.Out.find("  bytes: 12 (6 words)\n"), std::string::npos) << One.Out;
    EXPECT_NE(One.Out.find("  channel B: 0 calibration changes\n"), std::string::npos) << One.Out;
    WriteFile(P("word.rmd"), WordBytes({0x0101}));
    EXPECT_NE(Run({"--info", P("word.rmd")}).Out.find("  bytes: 2 (1 word)\n"), std::string::npos);
    const TProcessResult Json = Run({"--info=json", P("rec.rmd")});
    WriteFile(P("facts.json"), Json.Out);
    // parse_float=Fraction reads each JSON decimal exactly, so every scale must equal K/32 with no
    // rounding. 96000 is 32000 * 3.
    const TProcessResult Check =
        RunProcess(Python,
                   {"-c", R"(
import json, sys
from fractions import Fraction
o = json.loads(open(sys.argv[1] + '/facts.json').read(), parse_float=Fraction)
got = [c['scale_mv'] for c in o['a']['first_changes']]
assert got == [Fraction(k, 32) for k in map(int, sys.argv[2:])], got
print('ok')
)",
                    Dir.Path(), "1", "33", "16", "74565", "96000", "4294967295", "7"},
                   {}, Utf8Locale);
    EXPECT_EQ(Check.Out, "ok\n") << Check.Err << Json.Out;
}

TEST_F(Info, ARangeCountsTheRecordsBeforeItsSamplesAndThoseAtTheEndItReaches) {
    // A record before each sample, then one cut short after the last: sample 0 after a skipped
    // record, 1 after an offset of A, 2 after a scale of B.
    WriteFile(P("rec.rmd"),
              WordBytes({0x0000, 4,      77,     9, 0x0101, 0x0000, 6, 2,      0,      5,
                         0,      0x0202, 0x0000, 5, 12,     64,     0, 0x0303, 0x0000, 9}));
    const struct {
        std::vector<std::string> Range;
        std::string Records; // offset A, scale B, skipped, cut short
    } Cases[] = {
        {{}, "1 1 2 1"},
        {{"--to=3"}, "1 1 2 1"},
        {{"--to=4"}, "1 1 2 1"},
        {{"--to=2"}, "1 0 1 0"},
        {{"--to=1"}, "0 0 1 0"},
        {{"--to=0"}, "0 0 0 0"},
        {{"--to=00"}, "0 0 0 0"},
        {{"--from=1"}, "1 1 1 1"},
        {{"--from=2", "--to=3"}, "0 1 1 1"},
        {{"--from=1", "--to=2"}, "1 0 0 0"},
        {{"--from=3"}, "0 0 1 1"},
        {{"--from=4"}, "0 0 0 0"},
        {{"--from=1", "--to=1"}, "0 0 0 0"},
    };
    // Per the cases, --to ends before the sample it names. --to=2 keeps samples 0 and 1 and the
    // records before them, but not the record before sample 2 nor the one cut short. A range that
    // reaches the last sample also counts the record at the end. An empty range counts none, and
    // --to=00 reads as 0.
    for (const auto& C : Cases) {
        std::vector<std::string> Args = {"--info=json"};
        Args.insert(Args.end(), C.Range.begin(), C.Range.end());
        Args.push_back(P("rec.rmd"));
        const TProcessResult R = Run(Args);
        ASSERT_EQ(R.Status, 0) << R.Err;
        // Field takes the first match, so the search starts at the "records" object.
        const std::string Records = R.Out.substr(R.Out.find("\"records\""));
        EXPECT_EQ(Field(Records, "offset_a") + " " + Field(Records, "scale_b") + " " +
                      Field(Records, "skipped") + " " + Field(Records, "cut_short"),
                  C.Records)
            << ::testing::PrintToString(C.Range);
    }
    // Two samples and a record cut short: a range to the end has it.
    WriteFile(P("two.rmd"), WordBytes({0x0101, 0x0202, 0x0000, 6}));
    // two.rmd has two samples, so --to=2, --to=3 and --from=0 all reach its end and count the
    // cut-short record.
    for (const char* To : {"--to=2", "--to=3", "--from=0"}) {
        const TProcessResult R = Run({"--info", To, P("two.rmd")});
        EXPECT_NE(R.Out.find("skipped 1, cut short 1\n"), std::string::npos) << To << R.Out;
    }
}

TEST_F(Info, ARangePastEveryEndReachesTheEnd) {
    WriteFile(P("rec.rmd"), MixedRecording(500));
    // The whole conversion at 1000 samples per second, compared below with ranges that take every
    // sample.
    const std::string All = Run({"-q", "-o", "-", "--rate=1000", P("rec.rmd")}).Out;
    const struct {
        std::vector<std::string> Range;
        std::string Samples;
    } Cases[] = {
        {{"--to=18446744073709551616"}, "500"},
        {{"--to=000099999999999999999999999999999"}, "500"},
        {{"--to=99999999999999999s"}, "500"},
        {{"--to=98446744073709551.616s"}, "500"},
        {{"--to=100000000000000000000000s"}, "500"},
        {{"--from=10", "--to=99999999999999999999999999999999999999999.5s"}, "490"},
        {{"--from=18446744073709551616"}, "0"},
        {{"--from=99999999999999999s"}, "0"},
        {{"--from=0.49s", "--to=0000.5000000000000000000000s"}, "10"},
    };
    // Sample numbers past 2^64 - 1, and times whose sample would be, end past the last sample
    // instead of failing. At 1000 per second, --from=0.49s is sample 490 and --to=0.5s is sample
    // 500, so 10 samples; from 10 to past the end leaves 490.
    for (const auto& C : Cases) {
        std::vector<std::string> Args = {"--rate=1000"};
        Args.insert(Args.end(), C.Range.begin(), C.Range.end());
        Args.push_back(P("rec.rmd"));
        std::vector<std::string> Facts = Args, Convert = Args;
        Facts.insert(Facts.begin(), "--info=json");
        Convert.insert(Convert.begin(), {"-q", "-o", "-"});
        const TProcessResult R = Run(Facts);
        EXPECT_EQ(R.Status, 0) << ::testing::PrintToString(C.Range) << R.Err;
        EXPECT_EQ(Field(R.Out, "samples"), C.Samples) << ::testing::PrintToString(C.Range);
        const TProcessResult Lines = Run(Convert);
        EXPECT_EQ(Lines.Status, 0) << ::testing::PrintToString(C.Range) << Lines.Err;
        // Only the whole and the empty range are compared byte for byte.
        if (C.Samples == "500" || C.Samples == "0") {
            EXPECT_EQ(Lines.Out, C.Samples == "0" ? "" : All) << ::testing::PrintToString(C.Range);
        }
    }
    // At the least rate, 10^29 s is still past every sample.
    EXPECT_EQ(Field(Run({"--info=json", "--rate=0.000000001",
                         "--to=100000000000000000000000000000s", P("rec.rmd")})
                        .Out,
                    "samples"),
              "500");
    // Malformed numbers still fail: an exponent, trailing letters, a leading plus, and a dot with
    // no digits after it or before it.
    const std::vector<TUsageCase> Garbage = {
        {{"--to=1e30"}, "invalid sample number '1e30' for --to"},
        {{"--to=18446744073709551616x"}, "invalid sample number '18446744073709551616x' for --to"},
        {{"--from=+18446744073709551616"},
         "invalid sample number '+18446744073709551616' for --from"},
        {{"--rate=1", "--to=99999999999999999999.s"},
         "invalid time '99999999999999999999.s' for --to"},
        {{"--rate=1", "--to=.5s"}, "invalid time '.5s' for --to"},
    };
    ExpectUsageErrors(Garbage, P("rec.rmd"),
                      [this](std::vector<std::string> Args) { return Run(Args); });
}

TEST_F(Info, TheReadmesReduceRecipeTakesEveryRecording) {
    const std::string Readme = ReadFile(TRACETEXT_README);
    // The recipe is the indented block starting with this command, up to the next blank line.
    const std::size_t At = Readme.find("    tracetext-cli --reduce-to=1048576 ");
    ASSERT_NE(At, std::string::npos);
    const std::size_t End = Readme.find("\n\n", At);
    const std::string Recipe = Readme.substr(At, End - At);
    // The converter's own directory goes first on PATH, so the tracetext-cli the recipe calls is
    // the one built.
    const std::string Bin = std::string(Cli).substr(0, std::string(Cli).rfind('/'));
    for (const std::string& Words : {std::string(), WordBytes({0x0101, 0x0202, 0x0303})}) {
        WriteFile(P("rec.rmd"), Words);
        // rec.txt is removed so one left from the previous input cannot pass the check.
        std::remove(P("rec.txt").c_str());
        // -e stops bash at the first failing command and -u at an unset variable. The recipe runs
        // by eval in the temporary folder, given as $1.
        const TProcessResult R = RunProcess(
            "/bin/bash", {"-euc", "cd \"$1\" && eval \"$2\"", "recipe", Dir.Path(), Recipe}, {},
            {"PATH=" + Bin + ":/usr/bin:/bin", "LC_ALL=C"});
        EXPECT_EQ(R.Status, 0) << R.Err << Recipe;
        const TProcessResult Rows =
            Run({"--reduce=1", "--header", "-d", ",", "-s", "semicolon", "-o", "-", P("rec.rmd")});
        // For an empty recording and one of three words, the recipe's rec.txt must equal
        // --reduce=1 with a header, ',' decimals and ';' separators.
        EXPECT_EQ(ReadFile(P("rec.txt")), Rows.Out) << ReadFile(P("rec.txt"));
    }
}

// Each part of a split repeats the header, which takes one of its lines.
TEST_F(Info, TheHeaderTakesALineOfEveryPart) {
    WriteFile(P("rec.rmd"), MixedRecording(1000));
    const struct {
        std::vector<std::string> Options;
        std::size_t Parts;
    } Cases[] = {
        {{"--to=201", "--split=101", "--header"}, 3},
        {{"--to=200", "--split=101", "--header"}, 2},
        {{"--to=3", "--split=2", "--header", "--index"}, 3},
        {{"--to=201", "--split=101"}, 2},
    };
    // With a header, --split=101 leaves 100 rows per part, so 201 rows make 3 parts and 200 make
    // 2. Without one, 101 rows fit, so 201 make 2. --split=2 with a header and an index leaves one
    // row per part, 3 parts for 3 rows.
    for (const auto& C : Cases) {
        for (const auto& E : Entries(Dir.Path()))
            if (E != "rec.rmd") std::remove(P(E).c_str());
        std::vector<std::string> Convert = {"-q", "-o", P("out.txt")}, Facts = {"--info=json"};
        Convert.insert(Convert.end(), C.Options.begin(), C.Options.end());
        Facts.insert(Facts.end(), C.Options.begin(), C.Options.end());
        Convert.push_back(P("rec.rmd"));
        Facts.push_back(P("rec.rmd"));
        ASSERT_EQ(Run(Convert).Status, 0) << ::testing::PrintToString(C.Options);
        // Every entry other than the input is a part.
        EXPECT_EQ(Entries(Dir.Path()).size() - 1, C.Parts) << ::testing::PrintToString(C.Options);
        const TProcessResult R = Run(Facts);
        ASSERT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(Field(R.Out, "parts"), std::to_string(C.Parts))
            << ::testing::PrintToString(C.Options);
        EXPECT_EQ(Field(R.Out, "text_bytes"), std::to_string(BytesOf("out")))
            << ::testing::PrintToString(C.Options);
    }
}

// The first ten changes of a channel's calibration are listed, the others counted.
TEST_F(Info, TenFirstChangesAndACountOfTheRest) {
    // Twelve changes of A's offset, to 10 through 21. Per the expectations they fall on even
    // samples, the tenth at sample 18 with offset 19.
    std::vector<std::uint16_t> Words;
    for (int I = 0; I < 12; ++I)
        Words.insert(Words.end(),
                     {0x0000, 6, 2, 0, static_cast<std::uint16_t>(10 + I), 0, 0x0101, 0x0101});
    WriteFile(P("rec.rmd"), WordBytes(Words));
    const TProcessResult Text = Run({"--info", P("rec.rmd")});
    EXPECT_EQ(Text.Status, 0) << Text.Err;
    EXPECT_NE(Text.Out.find("  channel A: 12 calibration changes\n"), std::string::npos)
        << Text.Out;
    // The tenth change is listed, the eleventh at sample 20 is not, and the two after the tenth
    // are only counted.
    EXPECT_NE(Text.Out.find("from sample 18: offset 19,"), std::string::npos) << Text.Out;
    EXPECT_EQ(Text.Out.find("from sample 20:"), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("    ... and 2 more\n"), std::string::npos) << Text.Out;
    const TProcessResult Json = Run({"--info=json", P("rec.rmd")});
    EXPECT_EQ(Json.Status, 0) << Json.Err;
    // The JSON lists the same ten changes.
    const TProcessResult Check = RunProcess(Python,
                                            {"-c", R"(
import json, sys
a = json.loads(sys.argv[1])['a']
assert a['changes'] == 12, a
assert [c['sample'] for c in a['first_changes']] == list(range(0, 20, 2)), a
assert [c['offset'] for c in a['first_changes']] == list(range(10, 20)), a
print('ok')
)",
                                             Json.Out},
                                            {}, {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(Check.Out, "ok\n") << Check.Err << Json.Out;
}

// A range counts the records among its own samples only, not those before it.
TEST_F(Info, ARangeCountsItsOwnRecords) {
    // An offset of A and a scale of B before the first sample, an offset of B after the second.
    WriteFile(P("rec.rmd"),
              WordBytes({0x0000, 6,      2,      0, 5, 0, 0x0000, 5, 12,     64,    0,
                         0x0101, 0x0202, 0x0000, 6, 3, 0, 7,      0, 0x0303, 0x0404}));
    const struct {
        std::vector<std::string> Range;
        const char* Records; // offsets of A and B, scales of A and B
    } Cases[] = {
        {{}, "1 1 0 1"},
        // The offset of B comes before the third sample, which the range begins with.
        {{"--from=2"}, "0 1 0 0"},
        {{"--from=3"}, "0 0 0 0"},
        {{"--from=1", "--to=3"}, "0 1 0 0"},
    };
    for (const auto& C : Cases) {
        std::vector<std::string> Args = {"--info=json"};
        Args.insert(Args.end(), C.Range.begin(), C.Range.end());
        Args.push_back(P("rec.rmd"));
        const TProcessResult R = Run(Args);
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(Field(R.Out, "offset_a") + " " + Field(R.Out, "offset_b") + " " +
                      Field(R.Out, "scale_a") + " " + Field(R.Out, "scale_b"),
                  C.Records)
            << ::testing::PrintToString(C.Range) << R.Out;
    }
}

// --info=json's numbers are JSON numbers whatever -d and the locale say; the text form follows
// -d alone.
TEST_F(Info, TheFactsAreNumbersOnEveryMachine) {
    // 3001 samples at 3 per second are 1000.333 s, a value that needs a decimal separator.
    WriteFile(P("rec.rmd"), MixedRecording(3001));
    const TProcessResult C = Run({"--info=json", "--rate=3", P("rec.rmd")});
    ASSERT_EQ(C.Status, 0) << C.Err;
    // The JSON must be byte for byte the same under a German locale, with "-d ," and with "-d
    // locale".
    for (const std::vector<std::string>& Decimal :
         {std::vector<std::string>{}, {"-d", ","}, {"-d", "locale"}}) {
        std::vector<std::string> Args = {"--info=json", "--rate=3"};
        Args.insert(Args.end(), Decimal.begin(), Decimal.end());
        Args.push_back(P("rec.rmd"));
        const TProcessResult R = RunProcess(Cli, Args, {}, {"LC_ALL=de_DE.UTF-8"});
        EXPECT_EQ(R.Out, C.Out) << ::testing::PrintToString(Decimal);
    }
    WriteFile(P("facts.json"), C.Out);
    // Python checks that the values are JSON numbers, not strings, and that at least one scale is
    // not whole, so a decimal point was really written.
    const TProcessResult Check = RunProcess(Python, {"-c", R"(
import json, sys
d = json.load(open(sys.argv[1] + '/facts.json'))
number = lambda v: type(v) in (int, float)
assert number(d['duration_s']), d['duration_s']
for c in 'ab':
    assert number(d[c]['min_mv']) and number(d[c]['max_mv']), d[c]
    assert d[c]['max_mv'] - d[c]['min_mv'] > 0, d[c]
    assert d[c]['first_changes'] and all(number(f['scale_mv']) for f in d[c]['first_changes'])
scales = [f['scale_mv'] for c in 'ab' for f in d[c]['first_changes']]
assert any(s != int(s) for s in scales), scales
print('ok')
)",
                                                     Dir.Path()});
    EXPECT_EQ(Check.Out, "ok\n") << Check.Err << C.Out;
    const auto Text = [&](const std::string& Locale, std::vector<std::string> Args) {
        Args.insert(Args.begin(), {"--info", "--rate=3"});
        Args.push_back(P("rec.rmd"));
        return RunProcess(Cli, Args, {}, {Locale}).Out;
    };
    // In text the default decimal point ignores the locale. "-d locale" under de_DE gives the same
    // comma as "-d ," under C.
    const std::string Point = Text("LC_ALL=de_DE.UTF-8", {});
    EXPECT_EQ(Point, Text("LC_ALL=C", {}));
    EXPECT_NE(Point.find("  duration: 1000.333 s\n"), std::string::npos) << Point;
    const std::string Comma = Text("LC_ALL=de_DE.UTF-8", {"-d", "locale"});
    EXPECT_EQ(Comma, Text("LC_ALL=C", {"-d", ","}));
    EXPECT_NE(Comma.find("  duration: 1000,333 s\n"), std::string::npos) << Comma;
}

// The duration as the picture's title says it: two decimals more than the time column, trailing
// zeros dropped, in s from one second up; the JSON has the same digits in seconds.
TEST_F(Info, TheDurationHasThePicturesPrecision) {
    // Worked durations: 1 sample at 3 per second is 0.333 s, under one second, so 333 ms. 2 at 2
    // per second is 1 s, with trailing zeros dropped. 2001 at 2k is 1.0005 s. 300 at 1G is
    // 0.0000003 s, and 1000 at 44.1k is 0.0226757 s, shown as 22.6757 ms.
    const struct {
        int Samples;
        const char* Rate;
        const char* Text;
        const char* Seconds;
    } Cases[] = {
        {1, "3", "333 ms", "0.333"},
        {7, "3", "2.333 s", "2.333"},
        {2, "2", "1 s", "1"},
        {2001, "2k", "1.0005 s", "1.0005"},
        {1999, "2k", "999.5 ms", "0.9995"},
        {300, "1G", "0.3 \xC2\xB5s", "0.0000003"},
        {1000, "44.1k", "22.6757 ms", "0.0226757"},
    };
    for (const auto& C : Cases) {
        WriteFile(P("rec.rmd"), Recording(C.Samples));
        const std::string Rate = std::string("--rate=") + C.Rate;
        const TProcessResult Text = Run({"--info", Rate, P("rec.rmd")});
        EXPECT_NE(Text.Out.find(std::string("  duration: ") + C.Text + "\n"), std::string::npos)
            << Text.Out;
        EXPECT_EQ(Field(Run({"--info=json", Rate, P("rec.rmd")}).Out, "duration_s"), C.Seconds);
        // The picture's title ends with the same duration text.
        const TProcessResult Svg = Run({"-t", "svg", Rate, "-o", "-", P("rec.rmd")});
        EXPECT_NE(Svg.Out.find(std::string(", ") + C.Text + "</title>"), std::string::npos)
            << C.Rate << " " << C.Samples;
    }
}
