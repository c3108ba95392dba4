#include "engine/millivolttexts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace tracetext;

namespace {

// The text a line gets for Sample, and the same as a line's last text.
std::string Text(const TMillivoltTexts& Texts, std::uint8_t Sample) {
    char Buffer[TMillivoltTexts::TextBytes];
    return std::string(Buffer, TMillivoltTexts::TView(Texts).Put(Buffer, Sample));
}
std::string LastText(const TMillivoltTexts& Texts, std::uint8_t Sample) {
    char Buffer[TMillivoltTexts::TextBytes];
    return std::string(Buffer, TMillivoltTexts::TView(Texts).PutLast(Buffer, Sample));
}

// A word of every sample, in both bytes.
std::vector<std::uint16_t> EverySample() {
    std::vector<std::uint16_t> Words;
    for (int S = 0; S < 256; ++S)
        Words.push_back(static_cast<std::uint16_t>(S << 8 | S));
    return Words;
}

// Checks every sample's texts, made with Separator, against those made one by one.
void ExpectEverySample(const TMillivoltTexts& Texts, const ChannelCalibration& Calibration,
                       char Separator, const std::string& Where) {
    for (int S = 0; S < 256; ++S) {
        const auto Sample = static_cast<std::uint8_t>(S);
        const std::string Expected = MillivoltText(S, Calibration, Separator);
        ASSERT_EQ(Text(Texts, Sample), Expected) << Where << ", sample " << S;
        ASSERT_EQ(LastText(Texts, Sample), Expected + "\r\n") << Where << ", sample " << S;
    }
}

class MillivoltTexts : public ::testing::Test {
protected:
    TMillivoltTexts Texts;
};

} // namespace

TEST_F(MillivoltTexts, KeptTextsFollowEveryChangeOfOffsetScaleAndSeparator) {
    // Offsets moved by little, by much and back; scales and separators changed and repeated.
    const std::int16_t Offsets[] = {128, 129, 127, 100, 355, -200, 32767, -32768, 0, 255};
    const double Scales[] = {1000.0, 78.125, 0.03125, 0.0, 134217727.96875, 0.0015};
    // Runs too short to make every text, and long enough to.
    const std::size_t Runs[] = {5, TMillivoltTexts::FewWords - 1, TMillivoltTexts::FewWords};
    const std::vector<std::uint16_t> All = EverySample();
    std::mt19937 Random(5);
    for (int Step = 0; Step < 3000; ++Step) {
        const ChannelCalibration Calibration{Offsets[Random() % 10],
                                             Scales[Random() % 20 < 17 ? 0 : Random() % 6]};
        const char Separator = Random() % 8 == 0 ? ',' : '.';
        Texts.Prepare(Calibration, Separator);
        // Some texts made one by one, then those of a run of words at once.
        for (int I = 0; I < 32; ++I) {
            const auto Sample = static_cast<std::uint8_t>(Random());
            Texts.Ensure(Sample);
            ASSERT_EQ(Text(Texts, Sample), MillivoltText(Sample, Calibration, Separator)) << Step;
        }
        std::uint16_t Words[TMillivoltTexts::FewWords];
        for (std::uint16_t& W : Words)
            W = static_cast<std::uint16_t>(Random());
        const int Shift = Step % 2 == 0 ? 0 : 8;
        const std::size_t Run = Runs[Step % 3];
        Texts.MakeMissing(Words, Run, Shift);
        for (std::size_t I = 0; I < Run; ++I) {
            const auto Sample = static_cast<std::uint8_t>(Words[I] >> Shift);
            ASSERT_EQ(Text(Texts, Sample), MillivoltText(Sample, Calibration, Separator)) << Step;
        }
        if (Texts.Complete()) {
            ExpectEverySample(Texts, Calibration, Separator, "step " + std::to_string(Step));
        } else if (Step % 50 == 0) {
            // Making every text one by one, and a run of every sample, completes the set.
            for (int S = 0; S < 256; ++S)
                Texts.Ensure(static_cast<std::uint8_t>(S));
            ExpectEverySample(Texts, Calibration, Separator, "step " + std::to_string(Step));
            Texts.MakeMissing(All.data(), All.size(), Shift);
            EXPECT_TRUE(Texts.Complete()) << "step " << Step;
        }
    }
}

TEST_F(MillivoltTexts, MoreScalesThanAreKeptSwitchedBackAndForthWithTheirOffsets) {
    // Twice as many scales as are kept: an instrument's ranges, one off the quarter-thousandth
    // grid, zero and the largest a record can set. Offsets in the sample range and out of it.
    std::vector<double> Scales = {0.78125, 1.5625, 3.90625, 7.8125, 15.625,  39.0625,
                                  78.125,  1000.0, 0.0,     0.0015, 0.03125, 134217727.96875};
    for (std::uint32_t K = 3; Scales.size() < 2 * TMillivoltTexts::KeptScales; K = K * 7 + 1)
        Scales.push_back(K / 32.0);
    const std::int16_t Offsets[] = {128, 127, 131, 96, 200, 0, 255, 256, -1, 600, -32768, 32767};
    // The samples of a switch: a few, just too few to make them all, all from there on.
    const std::size_t Runs[] = {1, TMillivoltTexts::FewWords - 1, TMillivoltTexts::FewWords, 300};
    std::mt19937 Random(17);
    for (int Switch = 0; Switch < 4000; ++Switch) {
        // Mostly among a few recent scales, now and then far back or new.
        const std::size_t Scale = Random() % 4 != 0 ? (Switch / 64 + Random() % 6) % Scales.size()
                                                    : Random() % Scales.size();
        const ChannelCalibration Calibration{Offsets[Random() % std::size(Offsets)], Scales[Scale]};
        const char Separator = Random() % 16 == 0 ? ',' : '.';
        Texts.Prepare(Calibration, Separator);
        std::vector<std::uint16_t> Words(Runs[Random() % std::size(Runs)]);
        for (std::uint16_t& W : Words)
            W = static_cast<std::uint16_t>(Random());
        const int Shift = Random() % 2 != 0 ? 8 : 0;
        Texts.MakeMissing(Words.data(), Words.size(), Shift);
        const std::string Where = "switch " + std::to_string(Switch) + ", scale " +
                                  std::to_string(Scales[Scale]) + ", offset " +
                                  std::to_string(Calibration.Offset);
        for (std::uint16_t W : Words) {
            const auto Sample = static_cast<std::uint8_t>(W >> Shift);
            ASSERT_EQ(LastText(Texts, Sample),
                      MillivoltText(Sample, Calibration, Separator) + "\r\n")
                << Where;
        }
        if (Texts.Complete()) ExpectEverySample(Texts, Calibration, Separator, Where);
        if (Words.size() >= TMillivoltTexts::FewWords) {
            EXPECT_TRUE(Texts.Complete()) << Where;
        }
    }
}

TEST_F(MillivoltTexts, AKeptScaleComesBackMadeAtEveryOffsetOfTheSampleRange) {
    const std::vector<std::uint16_t> All = EverySample();
    const int Kept = TMillivoltTexts::KeptScales;
    auto ScaleOf = [](int I) { return (25 + 25 * I) / 32.0; };
    // Each scale made at both ends of the sample range, which takes in the distances of every
    // offset between.
    auto Make = [&](int I) {
        for (int Offset : {0, 255}) {
            Texts.Prepare({static_cast<std::int16_t>(Offset), ScaleOf(I)}, '.');
            Texts.MakeMissing(All.data(), All.size(), 0);
        }
    };
    // Whether scale I comes back with every text made, at offsets across the sample range.
    auto ComesBackMade = [&](int I) {
        bool Made = true;
        for (int Offset : {128, 255, 0, 77, I * 16 % 256}) {
            const ChannelCalibration Calibration{static_cast<std::int16_t>(Offset), ScaleOf(I)};
            Texts.Prepare(Calibration, '.');
            if (!Texts.Complete()) {
                Made = false;
                Texts.MakeMissing(All.data(), All.size(), 0);
            }
            ExpectEverySample(Texts, Calibration, '.', "scale " + std::to_string(I));
        }
        return Made;
    };
    for (int I = 0; I < Kept; ++I)
        Make(I);
    for (int I = 0; I < Kept; ++I)
        EXPECT_TRUE(ComesBackMade(I)) << "scale " << I;
    // One scale more: the least recently used, scale 0, makes way, and no other.
    Make(Kept);
    for (int I = Kept; I >= 1; --I)
        EXPECT_TRUE(ComesBackMade(I)) << "scale " << I;
    EXPECT_FALSE(ComesBackMade(0));
    // The other separator has texts of its own.
    Texts.Prepare({128, ScaleOf(1)}, ',');
    EXPECT_FALSE(Texts.Complete());
    Texts.MakeMissing(All.data(), All.size(), 8);
    EXPECT_TRUE(Texts.Complete());
    ExpectEverySample(Texts, {128, ScaleOf(1)}, ',', "comma");
}
