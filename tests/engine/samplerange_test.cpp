#include "engine/conversion.h"
#include "engine/samplerange.h"
#include "support/testsupport.h"
#include "support/wordstream.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// Keeps each data word it is given with the calibrations it came with; of a run it takes at most
// Most words, as a split's full part takes none.
class TRecorder {
public:
    explicit TRecorder(std::size_t Most) : FMost(Most) {}
    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) {
        Got.push_back({A, B, {CalibrationA, CalibrationB}});
    }
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) {
        const std::size_t N = DataRunLength(Words, Count < FMost ? Count : FMost);
        for (std::size_t I = 0; I < N; ++I)
            WriteDataLine(static_cast<std::uint8_t>(Words[I]),
                          static_cast<std::uint8_t>(Words[I] >> 8), CalibrationA, CalibrationB);
        return N;
    }
    std::vector<TWordStream::TSample> Got;

private:
    std::size_t FMost;
};

struct TRanged {
    std::vector<TWordStream::TSample> Got;
    bool Done;
    std::uint64_t BytesRead;
};

// Decodes Stream through a range into a recorder, stopping where the range says.
TRanged Decode(const TWordStream& Stream, std::uint64_t From, std::uint64_t To, int BlockWords,
               std::size_t Most = SIZE_MAX) {
    TTempDir Dir;
    WriteFile(Dir.Path("in.rmd"), Stream.Bytes());
    TDecoding Run(BlockWords);
    EXPECT_TRUE(Run.OpenInput(Dir.Path("in.rmd")));
    TRecorder Recorder(Most);
    TSampleRange<TRecorder> Range(Recorder, From, To);
    Run.Begin();
    Run.DecodeInto(Range, Range.Done);
    return {Recorder.Got, Range.Done, Run.Reader().BytesRead()};
}

bool SameSample(const TWordStream::TSample& X, const TWordStream::TSample& Y) {
    return X.A == Y.A && X.B == Y.B && SameCalibration(X.Calibration[0], Y.Calibration[0]) &&
           SameCalibration(X.Calibration[1], Y.Calibration[1]);
}

} // namespace

TEST(SampleRange, PassesExactlyItsWordsAcrossRunsAndBlocks) {
    const TWordStream Stream = Records();
    const std::uint64_t N = Stream.Samples.size();
    // The first run ends at 150, the second at 227; 227 is a run of one word between records.
    const std::uint64_t NoEnd = ~std::uint64_t{0};
    const std::pair<std::uint64_t, std::uint64_t> Ranges[] = {
        {0, 0},     {0, 1},     {0, 150},       {0, N},     {0, NoEnd},    {1, 2},     {5, 40},
        {149, 151}, {150, 150}, {150, 151},     {149, 229}, {227, 228},    {228, 229}, {100, 500},
        {N - 1, N}, {N, N + 5}, {N + 3, NoEnd}, {10, 5},    {N - 1, NoEnd}};
    for (const int BlockWords : {1, 3, 16, 150, BufferWords})
        for (const std::size_t Most : {SIZE_MAX, std::size_t{0}, std::size_t{5}})
            for (const auto& [From, To] : Ranges) {
                const TRanged R = Decode(Stream, From, To, BlockWords, Most);
                const std::uint64_t End = std::min(To, N), Begin = std::min(From, End);
                std::string Case = "[";
                Case += std::to_string(From) + ", " + std::to_string(To) + "), blocks of " +
                        std::to_string(BlockWords) + ", runs taken up to " + std::to_string(Most);
                ASSERT_EQ(R.Got.size(), End - Begin) << Case;
                for (std::uint64_t I = Begin; I < End; ++I)
                    ASSERT_TRUE(SameSample(R.Got[I - Begin], Stream.Samples[I]))
                        << Case << ", sample " << I;
                // Over once its last word is passed, or at once when it is empty.
                EXPECT_EQ(R.Done, To <= From || To <= N) << Case;
            }
}

TEST(SampleRange, TheDecodingStopsOnceTheRangeIsOver) {
    const TWordStream Stream = TWordStream().Sweep(5000).Scale(0, 64).Sweep(5000);
    for (const std::uint64_t To : {std::uint64_t{1}, std::uint64_t{5}, std::uint64_t{300}}) {
        const TRanged R = Decode(Stream, 0, To, 64);
        EXPECT_TRUE(R.Done);
        EXPECT_EQ(R.Got.size(), To);
        // The block that holds the last word, and at most the one after it.
        EXPECT_LE(R.BytesRead, (To / 64 + 2) * 128) << To;
    }
}
