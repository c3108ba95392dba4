#include "engine/millivolttexts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace tracetext;

namespace {

// The text a line gets for Sample.
std::string Text(const TMillivoltTexts& Texts, std::uint8_t Sample) {
    char Buffer[TMillivoltTexts::TextBytes];
    return std::string(Buffer, TMillivoltTexts::TView(Texts).Put(Buffer, Sample));
}

} // namespace

TEST(MillivoltTexts, KeptTextsFollowEveryChangeOfOffsetScaleAndSeparator) {
    // Offsets moved by little, by much and back; scales and separators changed and repeated.
    const std::int16_t Offsets[] = {128, 129, 127, 100, 355, -200, 32767, -32768, 0, 255};
    const double Scales[] = {1000.0, 78.125, 0.03125, 0.0, 134217727.96875, 0.0015};
    std::mt19937 Random(5);
    TMillivoltTexts Texts;
    for (int Step = 0; Step < 3000; ++Step) {
        const ChannelCalibration Calibration{Offsets[Random() % 10],
                                             Scales[Random() % 20 < 17 ? 0 : Random() % 6]};
        const char Separator = Random() % 8 == 0 ? ',' : '.';
        Texts.Prepare(Calibration, Separator);
        DecimalSeparator = Separator;
        // Some texts made one by one, then those of a run of words at once.
        for (int I = 0; I < 32; ++I) {
            const auto Sample = static_cast<std::uint8_t>(Random());
            Texts.Ensure(Sample);
            ASSERT_EQ(Text(Texts, Sample), MillivoltText(Sample, Calibration)) << Step;
        }
        std::uint16_t Words[32];
        for (std::uint16_t& W : Words)
            W = static_cast<std::uint16_t>(Random());
        const int Shift = Step % 2 == 0 ? 0 : 8;
        Texts.MakeMissing(Words, 32, Shift);
        for (std::uint16_t W : Words) {
            const auto Sample = static_cast<std::uint8_t>(W >> Shift);
            ASSERT_EQ(Text(Texts, Sample), MillivoltText(Sample, Calibration)) << Step;
        }
        if (Texts.Complete()) {
            for (int S = 0; S < 256; ++S)
                ASSERT_EQ(Text(Texts, static_cast<std::uint8_t>(S)), MillivoltText(S, Calibration))
                    << "step " << Step << ", sample " << S;
        } else if (Step % 50 == 0) {
            // Making every text completes the set.
            for (int S = 0; S < 256; ++S)
                Texts.Ensure(static_cast<std::uint8_t>(S));
            EXPECT_TRUE(Texts.Complete()) << "step " << Step;
        }
    }
    DecimalSeparator = '.';
}
