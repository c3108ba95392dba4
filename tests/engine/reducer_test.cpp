#include "engine/conversion.h"
#include "engine/reducer.h"
#include "support/testsupport.h"
#include "support/wordstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// The rows of Stream's samples as the reducer makes them, fed by the engine's decoder.
std::vector<TRowReducer::TRow> Reduce(const TWordStream& Stream, std::uint64_t Rows,
                                      bool Millivolts, std::uint64_t First, int BlockWords) {
    TTempDir Dir;
    WriteFile(Dir.Path("in.rmd"), Stream.Bytes());
    TDecoding Run(BlockWords);
    EXPECT_TRUE(Run.OpenInput(Dir.Path("in.rmd")));
    std::vector<TRowReducer::TRow> Got;
    TRowReducer Reducer(Rows, Millivolts, First,
                        [&](const TRowReducer::TRow& Row) { Got.push_back(Row); });
    Run.Begin();
    const bool NoStop = false;
    Run.DecodeInto(Reducer, NoStop);
    Reducer.Finish();
    return Got;
}

std::string Describe(const TRowReducer::TRow& R) {
    std::string S = "first " + std::to_string(R.First) + " count " + std::to_string(R.Count);
    for (int C = 0; C < 2; ++C)
        S += " [" + std::to_string(R.Min[C]) + ", " + std::to_string(R.Max[C]) + "] raw [" +
             std::to_string(R.RawMin[C]) + ", " + std::to_string(R.RawMax[C]) + "]";
    return S;
}

} // namespace

// Calibrations change inside rows of every length here: each row's extremes are still those of
// its own samples, each under the calibration in force at it.
TEST(RowReducer, ExtremesAreThoseOfTheRowsSamples) {
    for (const TWordStream& Stream : Streams())
        for (const std::uint64_t Rows : {1, 2, 3, 64, 150, 1000, 100000})
            for (const bool Millivolts : {false, true})
                for (const int BlockWords : {1, 7, BufferWords}) {
                    const std::uint64_t First = Rows == 3 ? 1000 : 0;
                    const auto Got = Reduce(Stream, Rows, Millivolts, First, BlockWords);
                    const auto Expected = RowsOf(Stream.Samples, Rows, Millivolts, First);
                    const std::string Case = Stream.Name + ", rows of " + std::to_string(Rows) +
                                             (Millivolts ? " mV" : " samples") + ", blocks of " +
                                             std::to_string(BlockWords);
                    ASSERT_EQ(Got.size(), Expected.size()) << Case;
                    for (std::size_t I = 0; I < Got.size(); ++I)
                        ASSERT_EQ(Describe(Got[I]), Describe(Expected[I])) << Case << ", row " << I;
                }
}

TEST(RowReducer, NoSamplesNoRow) {
    std::vector<TRowReducer::TRow> Got;
    TRowReducer Reducer(10, true, 0, [&](const TRowReducer::TRow& Row) { Got.push_back(Row); });
    Reducer.Finish();
    EXPECT_TRUE(Got.empty());
    // A row that fills exactly is handed on once, not again at the end.
    for (int I = 0; I < 10; ++I)
        Reducer.WriteDataLine(1, 2, {}, {});
    EXPECT_EQ(Got.size(), 1u);
    Reducer.Finish();
    EXPECT_EQ(Got.size(), 1u);
}
