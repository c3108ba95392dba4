/*
 * Checks the reduced outputs, where each row holds the least and greatest value of each channel
 * over Reduce samples. PutRowLine and RowLineBytes are checked against fixed lines. The text rows
 * output is checked against an optional header plus the RowLine of each row that RowsOf makes from
 * the stream's samples. The npy rows array's shape and items are checked as well. TRowsSize, fed
 * the same decoded words through TRunsOnly, must predict the bytes and parts the text rows output
 * writes. Option sets come from RowOptions through RowSettings.
 */
#include "drive.h"
#include "engine/header.h"
#include "engine/lineformat.h"
#include "engine/numbertext.h"
#include "outputs/npy.h"
#include "outputs/rows.h"
#include "support/testsupport.h"
#include "support/wordstream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// First is the row's first sample index, and Count is set to 1. In millivolt columns the extremes
// are thousandths: -127000 prints as -127 and 1500 as 1.5.
TRowReducer::TRow Row(std::uint64_t First, std::int64_t MinA, std::int64_t MaxA, std::int64_t MinB,
                      std::int64_t MaxB) {
    TRowReducer::TRow R;
    R.First = First;
    R.Count = 1;
    R.Min[0] = MinA;
    R.Max[0] = MaxA;
    R.Min[1] = MinB;
    R.Max[1] = MaxB;
    return R;
}

std::string RowLine(const TRowReducer::TRow& R, const TExportOptions& E) {
    char Line[256];
    // PutRowLine writes into the buffer and returns the line's length, which bounds the string
    // built from it.
    return std::string(Line, PutRowLine(Line, R, E));
}

TExportOptions Columns(int Format, int Source, char Column, char Decimal, bool Index,
                       const char* Rate) {
    TExportOptions E = Export(Format, Source, Column, Decimal);
    E.IndexColumn = Index;
    if (Rate != nullptr) E.Rate = TSampleTime::Parse(Rate);
    return E;
}

// The option sets the text rows are tried with: each separator, index and time columns, a
// header, a split with and without one, rows numbered from a range's start.
struct TRowOptions {
    const char* Name;
    char Column, Decimal;
    bool Index;
    const char* Rate;
    bool Header;
    std::uint64_t Split, FirstSample;
};
// FirstSample 999990 pushes the index and time columns past a million, so their width changes
// partway. Split gives the lines per part.
constexpr TRowOptions RowOptions[] = {
    {"plain", '\t', '.', false, nullptr, false, 0, 0},
    {"index, time, header", ' ', ',', true, "1.5k", true, 0, 0},
    {"a range's rows", ';', '.', true, "48000", true, 0, 999990},
    {"split with header", '\t', '.', false, "3", true, 40, 0},
    {"split", ',', '.', true, nullptr, false, 25, 7},
};

TOutputSettings RowSettings(const TRowOptions& O, int Format, int Source, std::uint64_t Reduce) {
    TOutputSettings S;
    S.Export = Columns(Format, Source, O.Column, O.Decimal, O.Index, O.Rate);
    S.Header = O.Header;
    S.Split = O.Split;
    S.FirstSample = O.FirstSample;
    S.Reduce = Reduce;
    return S;
}

} // namespace

// Raw with source 1 and an index prints "5 0 200": index 5, then B's least and greatest. Wide at
// rate 1000 adds time 1234 / 1000 = 1.234 and B's -1 thousandth as -0.001.
TEST(RowLine, ColumnsOfARow) {
    const TRowReducer::TRow Wide = Row(1234, -127000, 1500, -1, 0);
    const TRowReducer::TRow Raw = Row(5, 1, 255, 0, 200);
    const struct {
        TRowReducer::TRow R;
        TExportOptions E;
        const char* Line;
    } Cases[] = {
        {Raw, Columns(0, 2, '\t', '.', false, nullptr), "1\t255\t0\t200\r\n"},
        {Raw, Columns(0, 1, ' ', '.', true, nullptr), "5 0 200\r\n"},
        {Wide, Columns(1, 0, '\t', ',', false, nullptr), "-127\t1,5\r\n"},
        {Wide, Columns(1, 1, ';', '.', true, "1000"), "1234;1.234;-0.001;0\r\n"},
        {Wide, Columns(1, 2, ',', '.', false, "1k"), "1.234,-127,1.5,-0.001,0\r\n"},
        {Raw, Columns(0, 0, '\t', ',', false, "3"), "1,7\t1\t255\r\n"},
        // Fifteen significant digits, as every millivolt text has.
        {Row(0, 1234567890123456, -999999999999999, 0, 0), Columns(1, 0, '\t', '.', true, "1"),
         "0\t0\t1234567890123.46\t-999999999999.999\r\n"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(RowLine(C.R, C.E), C.Line);
        // RowLineBytes must count the line without writing it, "\r\n" included.
        EXPECT_EQ(RowLineBytes(C.R, C.E), std::string(C.Line).size()) << C.Line;
    }
}

// The text rows are the header and the line of each row of the samples' own extremes.
TEST(TextRows, TheLinesOfTheReducersRows) {
    TTempDir Dir;
    for (const TWordStream& Stream : Streams())
        for (const std::uint64_t Reduce : {1, 7, 1000})
            for (int Mode = 0; Mode < 6; ++Mode)
                for (const TRowOptions& O : {RowOptions[0], RowOptions[1], RowOptions[2]}) {
                    const TOutputSettings S = RowSettings(O, Mode & 1, Mode >> 1, Reduce);
                    std::string Expected = O.Header ? HeaderLine(LineFormatOf(Mode), O.Index,
                                                                 O.Rate != nullptr, O.Column, true)
                                                    : "";
                    // FirstSample is passed so the index and time columns start at the range's
                    // start, as the output's do.
                    for (const auto& R : RowsOf(Stream.Samples, Reduce, Mode & 1, O.FirstSample))
                        Expected += RowLine(R, S.Export);
                    EXPECT_EQ(WriteAll("text", S, Stream.Bytes(), Dir), Expected)
                        << Stream.Name << ", rows of " << Reduce << ", mode " << Mode << ", "
                        << O.Name;
                }
}

// An npy array of rows: each exported channel's least and greatest value, twice the columns of
// a frame.
TEST(NpyRows, TheArrayOfTheReducersRows) {
    TTempDir Dir;
    for (const TWordStream& Stream : Streams())
        for (const std::uint64_t Reduce : {1, 7, 1000})
            for (int Mode = 0; Mode < 6; ++Mode) {
                const bool Millivolts = Mode & 1;
                const int Source = Mode >> 1;
                TOutputSettings S = Settings(Millivolts, Source);
                S.Reduce = Reduce;
                const std::string File = WriteAll("npy", S, Stream.Bytes(), Dir);
                // No FirstSample is passed here, since the array has no index or time column.
                const auto Rows = RowsOf(Stream.Samples, Reduce, Millivolts);
                // With both channels there are 4 columns, e.g. 3 rows in millivolts make
                // HeaderSize + 3 * 4 * 8 bytes.
                const int Columns = Source == 2 ? 4 : 2;
                const std::string Case = Stream.Name + ", rows of " + std::to_string(Reduce) +
                                         ", mode " + std::to_string(Mode);
                std::string Shape = "(";
                Shape += std::to_string(Rows.size()) + ", " + std::to_string(Columns) + ")";
                EXPECT_NE(File.find(std::string("{'descr': '") + (Millivolts ? "<f8" : "|u1") +
                                    "', 'fortran_order': False, 'shape': " + Shape + ", }"),
                          std::string::npos)
                    << Case << ": " << File.substr(0, 80);
                ASSERT_EQ(File.size(),
                          TNpyWriter::HeaderSize + Rows.size() * Columns * (Millivolts ? 8 : 1))
                    << Case;
                std::string Expected;
                for (const auto& R : Rows)
                    for (int C = 0; C < 2; ++C) {
                        if (Source != 2 && Source != C) continue;
                        // Within a row, a channel's least value comes before its greatest, and A
                        // comes before B.
                        for (const std::int64_t V : {R.Min[C], R.Max[C]}) {
                            if (Millivolts) {
                                // Millivolt rows are stored as the double of the thousandths,
                                // appended in the host's byte order.
                                const double D = ThousandthsValue(V);
                                Expected.append(reinterpret_cast<const char*>(&D), sizeof D);
                            } else {
                                // A raw extreme is a sample byte, 0 to 255, narrowed to one char.
                                Expected += static_cast<char>(V);
                            }
                        }
                    }
                EXPECT_EQ(File.substr(TNpyWriter::HeaderSize), Expected) << Case;
            }
}

// The rows' size that --info gives is what the text rows output writes, across a split's parts.
TEST(RowsSize, IsWhatTheTextRowsOutputWrites) {
    TTempDir Dir;
    for (const TWordStream& Stream : Streams())
        for (const std::uint64_t Reduce : {1, 7, 1000})
            for (int Mode = 0; Mode < 6; ++Mode)
                for (const TRowOptions& O : RowOptions) {
                    const TOutputSettings S = RowSettings(O, Mode & 1, Mode >> 1, Reduce);
                    const auto Output = OutputKindNamed("text")->Make(S);
                    // Split options give several parts, whose sizes are summed.
                    const auto Parts = WriteParts(*Output, Stream.Bytes(), Dir);
                    std::uint64_t Bytes = 0;
                    for (const std::string& Part : Parts)
                        Bytes += Part.size();
                    // The counter is driven like the output: it is fed the same decoded words, in
                    // runs only, then finished before Bytes and Parts are read.
                    TRowsSize Size(S);
                    TRunsOnly<TRowsSize> Sink(Size);
                    DecodeInto(Sink, Stream.Bytes(), Dir);
                    Size.Finish();
                    const std::string Case = Stream.Name + ", rows of " + std::to_string(Reduce) +
                                             ", mode " + std::to_string(Mode) + ", " + O.Name;
                    EXPECT_EQ(Size.Bytes(), Bytes) << Case;
                    // A split's count of parts must match the number of files written.
                    EXPECT_EQ(Size.Parts(), Parts.size()) << Case;
                }
}
