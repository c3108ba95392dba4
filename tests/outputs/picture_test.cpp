#include "drive.h"
#include "outputs/picture.h"
#include "support/testsupport.h"
#include "support/wordstream.h"

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

// The picture is drawn from every sample whatever blocks it is read and written in.
TEST(PictureOutput, EveryBlockSizeGivesTheSameDocument) {
    TTempDir Dir;
    // More samples than columns, so that the bins double, and calibrations that change.
    TWordStream Stream = Records();
    Stream.Sweep(3000, 1).Scale(1, 99).Sweep(2000, 3);
    for (int Mode = 0; Mode < 6; ++Mode)
        for (const bool Timed : {false, true}) {
            TOutputSettings S = Settings(Mode & 1, Mode >> 1);
            if (Timed) S.Export.Rate = TSampleTime::Parse("2.5k");
            S.Width = 400;
            S.Height = 300;
            S.Title = "rec.rmd";
            const std::string Expected = WriteAll("svg", S, Stream.Bytes(), Dir);
            ASSERT_EQ(Expected.rfind("<svg", 200) == std::string::npos, false)
                << Expected.substr(0, 200);
            for (std::size_t I = 0; I < std::size(BlockSizes); ++I) {
                S.BlockSize = BlockSizes[I];
                EXPECT_EQ(WriteAll("svg", S, Stream.Bytes(), Dir, ReaderBlocks[I]), Expected)
                    << "mode " << Mode << (Timed ? ", timed" : "") << ", block " << BlockSizes[I];
            }
        }
}
