// --info's facts and --reduce's rows, checked against real conversions.
#include "support/testsupport.h"
#include "usage.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tracetext::test;

namespace {

const std::string Cli = TRACETEXT_CLI;
const std::string Python = "/usr/bin/python3";

class Info : public ::testing::Test {
protected:
    TProcessResult Run(std::vector<std::string> Args, const std::string& Input = {}) {
        return RunProcess(Cli, Args, Input, {"LC_ALL=C"});
    }
    std::string P(const std::string& Name) const { return Dir.Path(Name); }
    // The bytes of every file in the folder whose name starts with Stem.
    std::size_t BytesOf(const std::string& Stem) const {
        std::size_t Sum = 0;
        for (const auto& E : Entries(Dir.Path()))
            if (E.rfind(Stem, 0) == 0) Sum += ReadFile(P(E)).size();
        return Sum;
    }
    TTempDir Dir;
};

// The value of "Key": in a JSON line, as text.
std::string Field(const std::string& Json, const std::string& Key) {
    const std::string Tag = "\"" + Key + "\": ";
    const std::size_t At = Json.find(Tag);
    if (At == std::string::npos) return "(none)";
    const std::size_t Start = At + Tag.size();
    return Json.substr(Start, Json.find_first_of(",}", Start) - Start);
}

} // namespace

TEST_F(Info, TheTextSizeIsThatOfTheRealConversion) {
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
    const TProcessResult R =
        Run({"--info=json", "--rate=2", "-j", "2", P("rec.rmd"), P("none.rmd"), P("missing.rmd")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find("Unable to open " + P("missing.rmd")), std::string::npos) << R.Err;
    EXPECT_NE(R.Err.find("tracetext-cli: 2 converted, 0 skipped, 1 failed"), std::string::npos);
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
    const TProcessResult Text = Run({"--info", "-d", ",", P("rec.rmd"), P("none.rmd")});
    EXPECT_EQ(Text.Status, 0);
    EXPECT_NE(Text.Out.find("  samples: 4\n"), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("samples 1 to 128, mV -127000 to 28000"), std::string::npos);
    EXPECT_NE(Text.Out.find("none.rmd\n  bytes: 0 (0 words)\n  samples: 0\n"), std::string::npos);
    EXPECT_NE(Text.Out.find("samples none, mV none"), std::string::npos);
    EXPECT_EQ(Text.Out.find("rec.rmd"), Text.Out.rfind("rec.rmd")) << "one block an input";
}

TEST_F(Info, ReducedRowsHoldEachChannelsExtremes) {
    WriteFile(P("rec.rmd"),
              WordBytes({0x0A05, 0x0B06, 0x0000, 6, 2, 0, 0, 0, 0x0C01, 0x0D07, 0x0E08}));
    const TProcessResult R =
        Run({"--reduce=2", "--header", "--index", "-f", "mv", "-d", ".", "-o", "-", P("rec.rmd")});
    EXPECT_EQ(R.Status, 0) << R.Err;
    // The offset record in the second row makes channel A's zero 0 from its first sample on.
    EXPECT_EQ(R.Out, "index\tA_min[mV]\tA_max[mV]\tB_min[mV]\tB_max[mV]\r\n"
                     "0\t-123000\t-122000\t-118000\t-117000\r\n"
                     "2\t1000\t7000\t-116000\t-115000\r\n"
                     "4\t8000\t8000\t-114000\t-114000\r\n");
    ASSERT_EQ(Run({"-q", "--reduce=2", "-f", "samples", "-c", "a", "-o", P("r.npy"), P("rec.rmd")})
                  .Status,
              0);
    const TProcessResult Npy = RunProcess(
        Python,
        {"-c", "import sys, numpy as np; a = np.load(sys.argv[1]); print(a.dtype, a.tolist())",
         P("r.npy")});
    EXPECT_EQ(Npy.Out, "uint8 [[5, 6], [1, 7], [8, 8]]\n") << Npy.Err;
}

TEST_F(Info, UsageErrorsSayWhy) {
    WriteFile(P("rec.rmd"), WordBytes({0x0101}));
    const std::vector<TUsageCase> Cases = {
        {{"--info", "-o", "x.txt"}, "--info writes no file: -o does not go with it"},
        {{"--info", "-t", "npy"}, "--info writes no file: -t does not go with it"},
        {{"--info", "-n"}, "--info writes no file: -n does not go with it"},
        {{"--info=xml"}, "invalid --info 'xml': text or json"},
        {{"--reduce=0"}, "invalid --reduce '0': a count of samples from 1"},
        {{"--reduce=many"}, "invalid --reduce 'many': a count of samples from 1"},
        {{"--reduce=10", "-o", "x.wav", "--rate=8000"}, "--reduce is for text and npy"},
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
    for (const auto& C : Cases) {
        for (const auto& E : Entries(Dir.Path()))
            if (E != "rec.rmd") std::remove(P(E).c_str());
        std::vector<std::string> Convert = {"-q", "-o", P("out.txt")}, Facts = {"--info=json"};
        Convert.insert(Convert.end(), C.Options.begin(), C.Options.end());
        Facts.insert(Facts.end(), C.Options.begin(), C.Options.end());
        Convert.push_back(P("rec.rmd"));
        Facts.push_back(P("rec.rmd"));
        ASSERT_EQ(Run(Convert).Status, 0) << ::testing::PrintToString(C.Options);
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
    std::vector<std::uint16_t> Words;
    for (int I = 0; I < 12; ++I)
        Words.insert(Words.end(),
                     {0x0000, 6, 2, 0, static_cast<std::uint16_t>(10 + I), 0, 0x0101, 0x0101});
    WriteFile(P("rec.rmd"), WordBytes(Words));
    const TProcessResult Text = Run({"--info", P("rec.rmd")});
    EXPECT_EQ(Text.Status, 0) << Text.Err;
    EXPECT_NE(Text.Out.find("  channel A: 12 calibration changes\n"), std::string::npos)
        << Text.Out;
    EXPECT_NE(Text.Out.find("from sample 18: offset 19,"), std::string::npos) << Text.Out;
    EXPECT_EQ(Text.Out.find("from sample 20:"), std::string::npos) << Text.Out;
    EXPECT_NE(Text.Out.find("    ... and 2 more\n"), std::string::npos) << Text.Out;
    const TProcessResult Json = Run({"--info=json", P("rec.rmd")});
    EXPECT_EQ(Json.Status, 0) << Json.Err;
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
