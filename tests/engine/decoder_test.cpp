#include "engine/decoder.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using namespace tracetext;
using namespace tracetext::test;

namespace {

class Decoder : public ::testing::Test {
protected:
    // Converts Words in Mode and returns the output; OnReport may request a stop.
    std::string Run(const std::vector<std::uint16_t>& Words, int Mode, char Column = '\t',
                    int BlockWords = BufferWords,
                    std::function<void(int Report, bool& Stop)> OnReport = {}) {
        WriteFile(Dir.Path("in.rmd"), WordBytes(Words));
        TBufferedFile Reader(BlockWords);
        bool Stop = false;
        Reports = 0;
        Reader.FOnProgress = [&](TBufferedFile*, std::int32_t) {
            ++Reports;
            if (OnReport) OnReport(Reports, Stop);
        };
        EXPECT_TRUE(Reader.Open(Dir.Path("in.rmd")));
        TLineWriter Writer(WriterBlock);
        Writer.CreateOutput(Dir.Path("out.txt"));
        TExportOptions Lines;
        Lines.DataFormat = Mode & 1;
        Lines.ExportSource = Mode >> 1;
        Lines.ColumnSeparator = Column;
        Lines.DecimalSeparator = '.';
        Writer.SetLineOptions(Lines);
        TDecoderState State;
        BeginDecoding(Reader, State);
        DecodeRecords(Reader, State, Writer, Stop);
        A = State.CalibrationA;
        B = State.CalibrationB;
        Writer.CloseOutput();
        return ReadFile(Dir.Path("out.txt"));
    }

    TTempDir Dir;
    std::size_t WriterBlock = OutputBlockBytes;
    ChannelCalibration A, B;
    int Reports = 0;
};

// Where two long outputs part, as the line number and both lines; empty when they are equal.
std::string FirstDifference(const std::string& Got, const std::string& Expected) {
    std::size_t At = 0, Line = 0;
    while (At < Got.size() || At < Expected.size()) {
        const std::size_t G = Got.find('\n', At), E = Expected.find('\n', At);
        const std::string GotLine = Got.substr(At, G == std::string::npos ? G : G - At + 1);
        const std::string ExpectedLine =
            Expected.substr(At, E == std::string::npos ? E : E - At + 1);
        if (GotLine != ExpectedLine)
            return "line " + std::to_string(Line) + ": \"" + GotLine + "\" instead of \"" +
                   ExpectedLine + "\"";
        At += GotLine.size();
        ++Line;
    }
    return "";
}

} // namespace

TEST_F(Decoder, TwoWordExamplesByteForByte) {
    EXPECT_EQ(Run({0x8081, 0x7F80}, 4), std::string("\x31\x32\x39\x09\x31\x32\x38\x0D\x0A"
                                                    "\x31\x32\x38\x09\x31\x32\x37\x0D\x0A"));
    EXPECT_EQ(Run({0x8081, 0x7F80}, 5, ' '), "1000 0\r\n0 -1000\r\n");
}

TEST_F(Decoder, OneDataWordInEveryMode) {
    const char* Lines[] = {"129\r\n", "1000\r\n",     "128\r\n",
                           "0\r\n",   "129\t128\r\n", "1000\t0\r\n"};
    for (int Mode = 0; Mode < 6; ++Mode)
        EXPECT_EQ(Run({0x8081}, Mode), Lines[Mode]) << Mode;
    EXPECT_EQ(Run({0x8081}, 6), "");
    EXPECT_EQ(Run({0x8081}, -1), "");
}

TEST_F(Decoder, DataWordsAndMarkers) {
    EXPECT_EQ(Run({0x0001}, 4), "1\t0\r\n");
    // 0x0100 and 0xFF00 are markers like 0x0000: L = 3 skips nothing, then 0x0505 is data.
    for (std::uint16_t Marker :
         {std::uint16_t{0x0000}, std::uint16_t{0x0100}, std::uint16_t{0xFF00}})
        EXPECT_EQ(Run({Marker, 3, 99, 0x0505}, 4), "5\t5\r\n") << Marker;
}

TEST_F(Decoder, CalibrationRecords) {
    struct {
        std::vector<std::uint16_t> Words;
        const char* Output;
    } Cases[] = {
        // Offset -10 for channel A; the unused payload words are dropped.
        {{0x0000, 6, 2, 0x1111, 0xFFF6, 0x2222, 0x8081}, "139000\t0\r\n"},
        // Offset 300 for channel B makes every B value negative.
        {{0x0000, 6, 3, 0, 0x012C, 0, 0xFF81}, "1000\t-45000\r\n"},
        // Offset -32768 is taken unchanged.
        {{0x0000, 6, 2, 0, 0x8000, 0, 0x80FF}, "33023000\t0\r\n"},
        // Scale 1.0 for channel A, scale 134217727.96875 for channel B.
        {{0x0000, 5, 11, 0x0020, 0x0000, 0x0000, 5, 12, 0xFFFF, 0xFFFF, 0x8181},
         "1\t134217727.969\r\n"},
        // Scale 0: every value of that channel is 0, also below the offset.
        {{0x0000, 5, 12, 0, 0, 0x0181, 0x0000, 5, 11, 0, 0, 0x0101}, "1000\t0\r\n0\t0\r\n"},
        // A record applies to the words after it only.
        {{0x8181, 0x0000, 6, 2, 0, 129, 0, 0x8181}, "1000\t1000\r\n0\t1000\r\n"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Run(C.Words, 5), C.Output);
}

TEST_F(Decoder, OtherRecordsAreSkippedByTheirLength) {
    // Types other than 2, 3, 11 and 12 skip L - 3 words; L of 3 or less skips none.
    for (std::uint16_t L = 0; L <= 3; ++L)
        EXPECT_EQ(Run({0x0000, L, 7, 0x0909, 0x0A0A}, 0), "9\r\n10\r\n") << L;
    // L = 4 skips exactly one word, even one that looks like a marker.
    EXPECT_EQ(Run({0x0000, 4, 7, 0x0000, 0x0909}, 0), "9\r\n");
    EXPECT_EQ(Run({0x0000, 6, 99, 0x0101, 0x0202, 0x0303, 0x0909}, 0), "9\r\n");
}

TEST_F(Decoder, CalibrationRecordsHaveFixedSizesWhateverLSays) {
    // A type-2 record with L = 10 reads three payload words; the next four are decoded anew.
    EXPECT_EQ(Run({0x0000, 10, 2, 0, 127, 0, 0x0181, 0x0282, 0x0383, 0x0484}, 0),
              "129\r\n130\r\n131\r\n132\r\n");
    EXPECT_EQ(Run({0x0000, 10, 2, 0, 127, 0, 0x0181}, 1), "2000\r\n");
    EXPECT_EQ(Run({0x0000, 0, 11, 64, 0, 0x0181}, 1), "2\r\n");
}

TEST_F(Decoder, FilesEndingAnywhere) {
    EXPECT_EQ(Run({}, 4), "");
    EXPECT_EQ(Run({0x0101, 0x0000}, 4), "1\t1\r\n");
    // Ends after T = 2 and one payload word: the offset becomes 0, no line follows.
    EXPECT_EQ(Run({0x0101, 0x0000, 6, 2, 0x1111}, 4), "1\t1\r\n");
    EXPECT_EQ(A.Offset, 0);
    // Ends inside a scale record: the scale is made of zeros.
    EXPECT_EQ(Run({0x0101, 0x0000, 5, 12, 0x0040}, 4), "1\t1\r\n");
    EXPECT_EQ(B.Scale, 2.0);
}

TEST_F(Decoder, LongSkipGoesOnPastTheEnd) {
    // L = 65535: 65532 reads, most of them past the end, each reporting again.
    EXPECT_EQ(Run({0x0101, 0x0000, 65535, 99, 0x0202}, 4, '\t', 1), "1\t1\r\n");
    EXPECT_GE(Reports, 65532);
}

TEST_F(Decoder, StopAtTheReadThatStartsAPass) {
    // Blocks of 2 words: the read of word 3 reports first; a stop there drops word 3.
    const std::vector<std::uint16_t> Words = {0x0101, 0x0202, 0x0303, 0x0404};
    EXPECT_EQ(Run(Words, 0, '\t', 2, [](int, bool& Stop) { Stop = true; }), "1\r\n2\r\n");
    EXPECT_EQ(Run(Words, 0, '\t', 2, [](int R, bool& Stop) { Stop = R == 2; }),
              "1\r\n2\r\n3\r\n4\r\n");
}

TEST_F(Decoder, StopDuringARecordFinishesItAndDropsOneMoreWord) {
    // The report comes while T is read; the record is read to its end, then 0x0505 is dropped.
    const std::vector<std::uint16_t> Words = {0x0101, 0x0000, 6, 2, 0, 127, 0, 0x0505, 0x0606};
    EXPECT_EQ(Run(Words, 1, '\t', 3, [](int, bool& Stop) { Stop = true; }), "-127000\r\n");
    EXPECT_EQ(A.Offset, 127);
}

TEST_F(Decoder, TwoRunsGiveTheSameOutput) {
    const std::vector<std::uint16_t> Words = {0x0000, 6, 2, 0, 0, 0, 0x0000, 5, 12, 1, 0, 0x8181};
    std::string First = Run(Words, 5);
    EXPECT_EQ(First, "129000\t0.031\r\n");
    EXPECT_EQ(Run(Words, 5), First);
}

TEST_F(Decoder, ManyCalibrationsGiveTheTextsOfEachWordAlone) {
    // Runs short and long, calibrations new and repeated, offsets moved a little or far.
    std::mt19937 Random(11);
    std::vector<std::uint16_t> Words;
    const std::int16_t Offsets[] = {128, 127, 130, 0, -32768, 32767, 200, 129};
    const std::uint32_t Scales[] = {32000, 2500, 1, 0, 3, 4294967295u, 32000, 16};
    for (int Record = 0; Record < 400; ++Record) {
        const int Run = Record % 7 == 0 ? 700 : static_cast<int>(Random() % 40);
        for (int I = 0; I < Run; ++I)
            Words.push_back(static_cast<std::uint16_t>((Random() & 0xFF00) | (1 + Random() % 255)));
        const bool ChannelB = Random() % 2 != 0;
        if (Random() % 2 != 0) {
            const auto Offset = static_cast<std::uint16_t>(Offsets[Random() % 8]);
            Words.insert(Words.end(),
                         {0, 6, static_cast<std::uint16_t>(ChannelB ? 3 : 2), 0, Offset, 0});
        } else {
            const std::uint32_t Scale = Scales[Random() % 8];
            Words.insert(Words.end(), {0xFF00, 5, static_cast<std::uint16_t>(ChannelB ? 12 : 11),
                                       static_cast<std::uint16_t>(Scale),
                                       static_cast<std::uint16_t>(Scale >> 16)});
        }
    }
    std::string Expected[6];
    ChannelCalibration CalA, CalB;
    for (std::size_t I = 0; I < Words.size(); ++I) {
        const std::uint16_t W = Words[I];
        if ((W & 0xFF) == 0) {
            ChannelCalibration& Cal = (Words[I + 2] == 2 || Words[I + 2] == 11) ? CalA : CalB;
            if (Words[I + 1] == 6)
                Cal.Offset = static_cast<std::int16_t>(Words[I + 4]);
            else
                Cal.Scale =
                    ((static_cast<std::uint32_t>(Words[I + 4]) << 16) | Words[I + 3]) / 32.0;
            I += Words[I + 1] - 1;
            continue;
        }
        const int SA = W & 0xFF, SB = W >> 8;
        Expected[0] += SampleText(static_cast<std::uint8_t>(SA)) + "\r\n";
        Expected[1] += MillivoltText(SA, CalA, '.') + "\r\n";
        Expected[2] += SampleText(static_cast<std::uint8_t>(SB)) + "\r\n";
        Expected[3] += MillivoltText(SB, CalB, '.') + "\r\n";
        Expected[4] += SampleText(static_cast<std::uint8_t>(SA)) + "\t" +
                       SampleText(static_cast<std::uint8_t>(SB)) + "\r\n";
        Expected[5] += MillivoltText(SA, CalA, '.') + "\t" + MillivoltText(SB, CalB, '.') + "\r\n";
    }
    for (std::size_t Block : {std::size_t{64}, OutputBlockBytes, std::size_t{65536}}) {
        WriterBlock = Block;
        for (int Mode = 0; Mode < 6; ++Mode)
            EXPECT_EQ(FirstDifference(Run(Words, Mode), Expected[Mode]), "")
                << "mode " << Mode << ", block " << Block;
    }
}
