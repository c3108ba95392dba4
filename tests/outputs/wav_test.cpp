/*
 * Checks the WAV writer's output. Each size field of the RIFF and RF64 layouts is checked against
 * the file's real size over sources, frame counts and limits, together with the fmt fields, the
 * interleaved sample bytes and the pad byte. The "wav" type made from settings must write the same
 * bytes as a TWavWriter built directly. Every block and reader size must give the same file.
 * Frames builds the streams, and Wav writes one through the writer at 8000 Hz.
 */
#include "drive.h"
#include "outputs/wav.h"
#include "support/testsupport.h"
#include "support/wordstream.h"

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// Frames data words, cut into two runs by a record that a WAV file takes no notice of.
TWordStream Frames(int N) {
    // The halves add up to N frames, e.g. 101 gives 50 + 51, with the scale and offset records
    // between them.
    return TWordStream().Sweep(N / 2).Scale(0, 77).Offset(1, 3).Sweep(N - N / 2, 11);
}

std::string Wav(const TWordStream& Stream, int Source, std::uint64_t Limit, const TTempDir& Dir,
                std::size_t BlockSize = 65536, int ReaderBlock = BufferWords) {
    TWavWriter Output(Source, 8000, Limit, BlockSize);
    return WriteAll(Output, Stream.Bytes(), Dir, ReaderBlock);
}

} // namespace

// Every size field against the file's own size, in RIFF and in RF64 (a limit lowered so that a
// small file passes it), mono and stereo, an odd and an even data size.
TEST(Wav, TheSizesAreThoseOfTheFile) {
    const std::uint64_t Riff = TWavWriter::RiffLimit;
    const struct {
        int Source, Frames;
        std::uint64_t Limit;
        bool Rf64;
    } Cases[] = {
        {0, 101, Riff, false},    {1, 100, Riff, false},    {2, 101, Riff, false},
        {0, 0, Riff, false},      {2, 0, Riff, false},      {0, 101, 72 + 102, false},
        {0, 101, 72 + 101, true}, {2, 50, 72 + 100, false}, {2, 50, 72 + 99, true},
        {1, 0, 71, true},         {1, 3001, 1000, true},
    };
    TTempDir Dir;
    for (const auto& C : Cases) {
        const std::string Case = "source " + std::to_string(C.Source) + ", " +
                                 std::to_string(C.Frames) + " frames, limit " +
                                 std::to_string(C.Limit);
        const TWordStream Stream = Frames(C.Frames);
        const std::string W = Wav(Stream, C.Source, C.Limit, Dir);
        const int Channels = C.Source == 2 ? 2 : 1;
        const std::uint64_t Data = static_cast<std::uint64_t>(C.Frames) * Channels;
        // A data chunk of odd size takes one pad byte, so the next chunk starts on an even offset.
        const std::uint64_t Pad = Data % 2;
        ASSERT_EQ(W.size(), TWavWriter::HeaderSize + Data + Pad) << Case;
        EXPECT_EQ(W.substr(0, 4), C.Rf64 ? "RF64" : "RIFF") << Case;
        // In RF64 the 32-bit size reads 0xFFFFFFFF and the real size minus 8 moves into ds64.
        EXPECT_EQ(Le(W, 4, 4), C.Rf64 ? 0xFFFFFFFFu : W.size() - 8) << Case;
        EXPECT_EQ(W.substr(8, 4), "WAVE") << Case;
        // RIFF reserves the same 28 bytes as a JUNK chunk, so both layouts put fmt at byte 48.
        EXPECT_EQ(W.substr(12, 4), C.Rf64 ? "ds64" : "JUNK") << Case;
        EXPECT_EQ(Le(W, 16, 4), 28u) << Case;
        if (C.Rf64) {
            // The ds64 holds the RIFF size, the data size and the frame count as 64-bit numbers,
            // then a table length of 0.
            EXPECT_EQ(Le(W, 20, 8), W.size() - 8) << Case;
            EXPECT_EQ(Le(W, 28, 8), Data) << Case;
            EXPECT_EQ(Le(W, 36, 8), static_cast<std::uint64_t>(C.Frames)) << Case;
            EXPECT_EQ(Le(W, 44, 4), 0u) << Case;
        } else {
            EXPECT_EQ(W.substr(20, 28), std::string(28, '\0')) << Case;
        }
        EXPECT_EQ(W.substr(48, 4), "fmt ") << Case;
        EXPECT_EQ(Le(W, 52, 4), 16u) << Case;
        EXPECT_EQ(Le(W, 56, 2), 1u) << Case << ": PCM";
        EXPECT_EQ(Le(W, 58, 2), static_cast<std::uint64_t>(Channels)) << Case;
        EXPECT_EQ(Le(W, 60, 4), 8000u) << Case;
        // Byte rate is rate times channels, and block align is the channel count, since each
        // sample is one byte.
        EXPECT_EQ(Le(W, 64, 4), 8000u * Channels) << Case;
        EXPECT_EQ(Le(W, 68, 2), static_cast<std::uint64_t>(Channels)) << Case;
        EXPECT_EQ(Le(W, 70, 2), 8u) << Case;
        EXPECT_EQ(W.substr(72, 4), "data") << Case;
        EXPECT_EQ(Le(W, 76, 4), C.Rf64 ? 0xFFFFFFFFu : Data) << Case;
        // A left, B right; a pad byte of zero after an odd data chunk.
        std::string Expected;
        for (const TWordStream::TSample& S : Stream.Samples) {
            if (C.Source != 1) Expected += static_cast<char>(S.A);
            if (C.Source != 0) Expected += static_cast<char>(S.B);
        }
        Expected.append(Pad, '\0');
        EXPECT_EQ(W.substr(TWavWriter::HeaderSize), Expected) << Case;
    }
}

TEST(Wav, TheTypesOwnWriterIsTheSame) {
    TTempDir Dir;
    const TWordStream Stream = Frames(501);
    for (int Source = 0; Source < 3; ++Source) {
        TOutputSettings S = Settings(1, Source);
        TOutputRequest Request(S);
        // Format 1 is asked for but marked not given; the settled type must still write what the
        // writer writes from 8-bit samples at 8000 Hz.
        Request.FormatGiven = false;
        S.Export.Rate = TSampleTime::Parse("8000");
        ASSERT_EQ(OutputKindNamed("wav")->Settle(Request), std::nullopt);
        EXPECT_EQ(WriteAll("wav", S, Stream.Bytes(), Dir),
                  Wav(Stream, Source, TWavWriter::RiffLimit, Dir))
            << Source;
    }
}

TEST(Wav, EveryBlockSizeGivesTheSameBytes) {
    TTempDir Dir;
    const TWordStream Stream = Records();
    for (int Source = 0; Source < 3; ++Source)
        for (const std::uint64_t Limit : {TWavWriter::RiffLimit, std::uint64_t{100}}) {
            const std::string Expected = Wav(Stream, Source, Limit, Dir);
            for (std::size_t I = 0; I < std::size(BlockSizes); ++I)
                EXPECT_EQ(Wav(Stream, Source, Limit, Dir, BlockSizes[I], ReaderBlocks[I]), Expected)
                    << "source " << Source << ", limit " << Limit << ", block " << BlockSizes[I];
        }
}
