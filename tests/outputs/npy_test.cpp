/*
 * Checks the npy output against decoded word streams. It verifies the version 1.0 header's fixed
 * bytes and its dictionary, and the body's bytes or doubles item by item. It also checks that
 * every pairing of writer block and reader block yields the same file, and that the fixed header
 * size holds the largest shape. Where a Python with NumPy is found, it checks that NumPy loads
 * each array to the same dtype, shape and values. Dictionary, Item and Bits read the written file
 * back for these comparisons.
 */
#include "drive.h"
#include "engine/numbertext.h"
#include "outputs/npy.h"
#include "support/testsupport.h"
#include "support/wordstream.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <sstream>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// The dictionary an npy header must hold for Frames frames of Columns values (0: one channel,
// a shape of one dimension), padded as NumPy pads it.
std::string ExpectedDictionary(bool Millivolts, std::uint64_t Frames, int Columns) {
    // Columns 0 gives NumPy's one-element tuple, e.g. Frames 5 gives "5,", so the shape reads
    // (5,). Otherwise it gives "5, 2", read as (5, 2).
    std::string Shape =
        std::to_string(Frames) + (Columns == 0 ? "," : ", " + std::to_string(Columns));
    // '<f8' is a little-endian double for millivolts; '|u1' is one unsigned byte for samples,
    // where byte order does not apply.
    return std::string("{'descr': '") + (Millivolts ? "<f8" : "|u1") +
           "', 'fortran_order': False, 'shape': (" + Shape + "), }";
}

// Checks the fixed parts of a version 1.0 header and gives its dictionary, padding dropped.
std::string Dictionary(const std::string& File) {
    // Returning early on a short file keeps the substr below from throwing out_of_range when the
    // file is under 10 bytes.
    EXPECT_GE(File.size(), TNpyWriter::HeaderSize);
    if (File.size() < TNpyWriter::HeaderSize) return {};
    // The explicit length 8 is needed because the literal holds a zero byte, where a plain
    // C-string conversion would stop.
    EXPECT_EQ(File.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
    // Bytes 8 and 9 give the header's length after the 10-byte preamble, so the data begins at
    // HeaderSize.
    EXPECT_EQ(Le(File, 8, 2), TNpyWriter::HeaderSize - 10);
    EXPECT_EQ(TNpyWriter::HeaderSize % 64, 0u) << "the data starts aligned";
    EXPECT_EQ(File[TNpyWriter::HeaderSize - 1], '\n');
    // The dictionary runs from byte 10 up to the closing newline, so it is HeaderSize - 11 bytes.
    std::string Dict = File.substr(10, TNpyWriter::HeaderSize - 11);
    while (!Dict.empty() && Dict.back() == ' ')
        Dict.pop_back();
    return Dict;
}

// Comparing bit patterns makes a millivolt match exact, telling 0.0 from -0.0 where == would not.
std::uint64_t Bits(double D) {
    return std::bit_cast<std::uint64_t>(D);
}

// The Index-th double of an array of millivolts.
double Item(const std::string& File, std::size_t Index) {
    double D;
    // memcpy reads a double at any offset of the string without alignment concerns, in the host's
    // byte order.
    std::memcpy(&D, File.data() + TNpyWriter::HeaderSize + 8 * Index, sizeof D);
    return D;
}

// Exposes the header for sizes no test writes.
class TOpenNpy : public TNpyWriter {
public:
    using TNpyWriter::Header;
    using TNpyWriter::TNpyWriter;
};

} // namespace

TEST(Npy, TheArrayHoldsTheSamplesOrTheMillivoltsTheTextWrites) {
    TTempDir Dir;
    for (const TWordStream& Stream : Streams())
        for (int Format = 0; Format < 2; ++Format)
            for (int Source = 0; Source < 3; ++Source) {
                const std::string Case = Stream.Name + ", format " + std::to_string(Format) +
                                         ", source " + std::to_string(Source);
                const std::string File =
                    WriteAll("npy", Settings(Format, Source), Stream.Bytes(), Dir);
                const std::uint64_t N = Stream.Samples.size();
                // These are items per frame and bytes per item, e.g. 10 frames of both channels in
                // millivolts make HeaderSize + 160 bytes.
                const int Channels = Source == 2 ? 2 : 1;
                const std::size_t ItemBytes = Format == 1 ? 8 : 1;
                EXPECT_EQ(Dictionary(File), ExpectedDictionary(Format == 1, N, Source == 2 ? 2 : 0))
                    << Case;
                ASSERT_EQ(File.size(), TNpyWriter::HeaderSize + N * Channels * ItemBytes) << Case;
                std::size_t At = 0;
                for (std::uint64_t I = 0; I < N; ++I)
                    for (int C = 0; C < 2; ++C) {
                        // Frames are stored A then B; source 0 keeps only C 0 and source 1 only C
                        // 1, while At counts every item kept.
                        if (Source != 2 && Source != C) continue;
                        const TWordStream::TSample& S = Stream.Samples[I];
                        const int Raw = C == 0 ? S.A : S.B;
                        if (Format == 1)
                            ASSERT_EQ(Bits(Item(File, At)),
                                      Bits(MillivoltValue(Raw, S.Calibration[C])))
                                << Case << ", sample " << I << ", channel " << C;
                        else
                            ASSERT_EQ(static_cast<unsigned char>(File[TNpyWriter::HeaderSize + At]),
                                      Raw)
                                << Case << ", sample " << I << ", channel " << C;
                        ++At;
                    }
            }
}

TEST(Npy, EveryBlockSizeGivesTheSameBytes) {
    TTempDir Dir;
    const TWordStream Stream = Records();
    // Mode bit 0 is the format and (Mode >> 1) % 3 the source, so modes 6 and 7 are source 0 again
    // but written as rows of 2.
    for (int Mode = 0; Mode < 8; ++Mode) {
        TOutputSettings S = Settings(Mode & 1, (Mode >> 1) % 3);
        S.Reduce = Mode >= 6 ? 2 : 0; // rows, of samples and of millivolts
        const std::string Expected = WriteAll("npy", S, Stream.Bytes(), Dir);
        // The file must span more than five of the 129-byte blocks, so each block size cuts it
        // several times.
        ASSERT_GT(Expected.size(), 5 * 129u) << "several blocks";
        for (std::size_t I = 0; I < std::size(BlockSizes); ++I) {
            S.BlockSize = BlockSizes[I];
            EXPECT_EQ(WriteAll("npy", S, Stream.Bytes(), Dir, ReaderBlocks[I]), Expected)
                << "mode " << Mode << ", block " << BlockSizes[I];
        }
    }
}

TEST(Npy, TheHeaderHasRoomForAnyShape) {
    for (const bool Millivolts : {false, true})
        for (int Source = 0; Source < 3; ++Source)
            for (const bool Reduced : {false, true}) {
                TOpenNpy Npy(Source, Millivolts);
                Npy.SetReduced(Reduced);
                // The greatest frame count, 20 digits, must still leave the dictionary within the
                // fixed header size.
                const std::string H = Npy.Header(~std::uint64_t{0}, 0);
                ASSERT_EQ(H.size(), TNpyWriter::HeaderSize);
                // Rows hold a least and a greatest value per channel, giving 2 or 4 columns;
                // unreduced arrays give 2 columns for both channels, or one dimension (0).
                EXPECT_EQ(Dictionary(H), ExpectedDictionary(Millivolts, ~std::uint64_t{0},
                                                            Reduced ? 2 * (Source == 2 ? 2 : 1)
                                                            : Source == 2 ? 2
                                                                          : 0));
            }
}

// NumPy itself reads what the test reads: the dtype, the shape and every value.
TEST(Npy, NumPyReadsTheArraysAsWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "no Python beside the Windows build";
#else
    const std::string Python = "/usr/bin/python3";
    if (!FileExists(Python) || RunProcess(Python, {"-c", "import numpy"}).Status != 0)
        GTEST_SKIP() << "no NumPy";
    TTempDir Dir;
    const TWordStream Stream = Records();
    // The script prints the dtype and shape, then every value flattened; it prints floats through
    // repr, which reads back to the same double, and bytes as integers.
    const char* const Script = R"(
import sys, numpy as np
a = np.load(sys.argv[1])
print(a.dtype.str, a.shape)
print(' '.join(repr(float(v)) if a.dtype.kind == 'f' else str(int(v)) for v in a.ravel()))
)";
    for (int Mode = 0; Mode < 8; ++Mode) {
        TOutputSettings S = Settings(Mode & 1, (Mode >> 1) % 3);
        S.Reduce = Mode >= 6 ? 50 : 0;
        const std::string File = WriteAll("npy", S, Stream.Bytes(), Dir);
        WriteFile(Dir.Path("a.npy"), File);
        const TProcessResult R = RunProcess(Python, {"-c", Script, Dir.Path("a.npy")});
        ASSERT_EQ(R.Status, 0) << R.Err;
        std::istringstream Out(R.Out);
        std::string Type, Shape, Values;
        Out >> Type;
        // The rest of the first line is Python's tuple, e.g. "(5,)" or "(5, 2)", which must stand
        // in the header as "'shape': (5, 2), }".
        std::getline(Out >> std::ws, Shape);
        std::getline(Out, Values);
        const bool Millivolts = (Mode & 1) != 0;
        EXPECT_EQ(Type, Millivolts ? "<f8" : "|u1") << Mode;
        const std::string Dict = Dictionary(File);
        EXPECT_NE(Dict.find("'shape': " + Shape + ", }"), std::string::npos) << Dict << Shape;
        // Each value as NumPy gives it, read back to the very double or byte in the file.
        std::istringstream Items(Values);
        std::size_t Count = 0;
        for (std::string V; Items >> V; ++Count) {
            if (Millivolts)
                ASSERT_EQ(Bits(std::strtod(V.c_str(), nullptr)), Bits(Item(File, Count)))
                    << Mode << ", item " << Count;
            else
                ASSERT_EQ(std::stoi(V),
                          static_cast<unsigned char>(File[TNpyWriter::HeaderSize + Count]))
                    << Mode << ", item " << Count;
        }
        // The count is checked so that NumPy read exactly the body's items, no fewer and no more.
        EXPECT_EQ(Count, (File.size() - TNpyWriter::HeaderSize) / (Millivolts ? 8 : 1)) << Mode;
    }
#endif
}
