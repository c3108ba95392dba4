/*
 * Checks that TTextSize, fed only the decoded runs, predicts the bytes and parts the text and csv
 * outputs write, over every stream, format and option set. The line counts are also checked
 * against one line per sample plus a header per part. PartsOf is checked on its own against a
 * table of lines, split sizes and headers. TextSettings turns an option set into settings, and for
 * csv it lets the csv type settle the request.
 */
#include "drive.h"
#include "outputs/text.h"
#include "support/testsupport.h"
#include "support/wordstream.h"

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// The option sets the text is tried with, over every format: each separator, the index and time
// columns (past a power of ten in a range), a header, a split with and without one, and csv as
// its type settles it.
struct TTextOptions {
    const char* Name;
    char Column, Decimal;
    bool Index;
    const char* Rate;
    bool Header;
    std::uint64_t Split, FirstSample;
    bool Csv;
};
// FirstSample 999700 at rate 48000 carries the index and time columns past a power of ten within
// the run. "2.5k" gives times that are not whole multiples. Split 64 from sample 95 starts the
// parts mid-range.
constexpr TTextOptions TextOptions[] = {
    {"plain", '\t', '.', false, nullptr, false, 0, 0, false},
    {"index", ' ', '.', true, nullptr, false, 0, 0, false},
    {"a range's index and time", ';', ',', true, "48000", false, 0, 999700, false},
    {"time of a fractional rate", '\t', '.', false, "2.5k", false, 0, 0, false},
    {"header", ',', '.', true, "1", true, 0, 0, false},
    {"split with header", '\t', '.', false, nullptr, true, 100, 0, false},
    {"split", ' ', ',', true, "7", false, 64, 95, false},
    {"csv", '\t', '.', true, nullptr, false, 0, 0, true},
};

TOutputSettings TextSettings(const TTextOptions& O, int Format, int Source) {
    TOutputSettings S;
    S.Export = Export(Format, Source, O.Column, O.Decimal);
    S.Export.IndexColumn = O.Index;
    if (O.Rate != nullptr) S.Export.Rate = TSampleTime::Parse(O.Rate);
    S.Header = O.Header;
    S.Split = O.Split;
    S.FirstSample = O.FirstSample;
    if (O.Csv) {
        TOutputRequest Request(S);
        // The csv type must accept the request, answering std::nullopt.
        EXPECT_EQ(OutputKindNamed("csv")->Settle(Request), std::nullopt);
    }
    return S;
}

} // namespace

// The text's size that --info gives is what the text output writes, across a split's parts.
TEST(TextSize, IsWhatTheTextOutputWrites) {
    TTempDir Dir;
    for (const TWordStream& Stream : Streams())
        for (int Mode = 0; Mode < 6; ++Mode)
            for (const TTextOptions& O : TextOptions) {
                const TOutputSettings S = TextSettings(O, Mode & 1, Mode >> 1);
                const auto Output = OutputKindNamed(O.Csv ? "csv" : "text")->Make(S);
                const auto Parts = WriteParts(*Output, Stream.Bytes(), Dir);
                std::uint64_t Bytes = 0, Lines = 0;
                for (const std::string& Part : Parts) {
                    Bytes += Part.size();
                    for (const char C : Part)
                        Lines += C == '\n';
                }
                TTextSize Size(S);
                TRunsOnly<TTextSize> Sink(Size);
                DecodeInto(Sink, Stream.Bytes(), Dir);
                Size.Finish();
                const std::string Case =
                    Stream.Name + ", mode " + std::to_string(Mode) + ", " + O.Name;
                // 250 samples split at 100 lines with a header give 3 parts, so 253 lines.
                EXPECT_EQ(Lines, Stream.Samples.size() + (S.Header ? Parts.size() : 0)) << Case;
                EXPECT_EQ(Size.Bytes(), Bytes) << Case;
                EXPECT_EQ(Size.Parts(), Parts.size()) << Case;
            }
}

// Split counts the header's line: 10 lines at 10 with a header need 2 parts, and 5 lines at 2 make
// 5 parts of header plus one line. Split 0 means one part, and no lines still make one part.
TEST(TextSize, PartsOfASplit) {
    const struct {
        std::uint64_t Lines, Split;
        bool Header;
        std::uint64_t Parts;
    } Cases[] = {
        {0, 0, false, 1},   {0, 5, true, 1},   {10, 0, true, 1}, {10, 10, false, 1},
        {11, 10, false, 2}, {10, 10, true, 2}, {9, 10, true, 1}, {1, 1, false, 1},
        {2, 1, false, 2},   {5, 2, true, 5},   {6, 3, true, 3},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(PartsOf(C.Lines, C.Split, C.Header), C.Parts)
            << C.Lines << " lines, split " << C.Split << (C.Header ? " with header" : "");
}
