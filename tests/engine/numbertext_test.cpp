/*
 * Checks the number-to-text routines. MillivoltThousandths turns a sample into signed thousandths
 * of a millivolt from a calibration's offset and scale. MillivoltText and PutMillivoltText write
 * that value as a decimal with the chosen separator, and SampleText and PutUnsigned write plain
 * unsigned numbers. Fixed cases pin down rounding, a sweep checks the text's shape, and
 * PlainMillivoltText is compared with PutMillivoltText on boundary and random values.
 */
#include "engine/numbertext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace tracetext;

namespace {

ChannelCalibration Cal(std::int16_t Offset, std::uint32_t K) {
    // K counts thirty-seconds of a millivolt per sample step, so K = 32000 gives a scale of 1000.0
    // and K = 1 gives 0.03125.
    return ChannelCalibration{Offset, K / 32.0};
}

class NumberText : public ::testing::Test {};

// The millivolt text the slow, obvious way, for comparison.
std::string PlainMillivoltText(std::int64_t N, char Separator) {
    // Taking the magnitude as 0 minus the unsigned value avoids negating the most negative int64,
    // which would overflow.
    std::uint64_t M = N < 0 ? 0 - static_cast<std::uint64_t>(N) : static_cast<std::uint64_t>(N);
    // Magnitudes of 16 or more digits keep only two decimals. Adding 5 and dropping the last digit
    // rounds half up, so 4432272027616125 becomes 4432272027616130 and prints as 4432272027616.13.
    if (std::to_string(M).size() > 15) M = (M + 5) / 10 * 10;
    // Adding 1000 and dropping the leading 1 keeps three fraction digits with their zeros. So 62
    // gives 062, and 156250 gives 250, which then loses its trailing zero to become 25.
    std::string Fraction = std::to_string(1000 + M % 1000).substr(1);
    while (!Fraction.empty() && Fraction.back() == '0')
        Fraction.pop_back();
    std::string Text = N < 0 ? "-" : "";
    Text += std::to_string(M / 1000);
    if (!Fraction.empty()) Text += Separator + Fraction;
    return Text;
}

} // namespace

TEST_F(NumberText, WorkedExamples) {
    struct {
        std::int16_t Offset;
        std::uint32_t K;
        int Sample;
        // N is (Sample - Offset) times K/32 times 1000, rounded to the nearest with ties to even.
        // K = 6 at sample 129 gives 187.5, which becomes 188, and K = 2 gives 62.5, which becomes
        // 62.
        std::int64_t N;
        const char* Text; // with "."; the "," form is derived
    } Cases[] = {
        {128, 32000, 128, 0, "0"},
        {128, 32000, 129, 1000000, "1000"},
        {128, 32000, 127, -1000000, "-1000"},
        {128, 32000, 255, 127000000, "127000"},
        {128, 32000, 1, -127000000, "-127000"},
        {128, 2500, 129, 78125, "78.125"},
        {128, 2500, 130, 156250, "156.25"},
        {128, 2500, 132, 312500, "312.5"},
        {128, 2500, 136, 625000, "625"},
        {128, 2500, 127, -78125, "-78.125"},
        {128, 1, 129, 31, "0.031"},
        {128, 1, 130, 62, "0.062"},
        {128, 1, 134, 188, "0.188"},
        {128, 1, 126, -62, "-0.062"},
        {128, 16, 129, 500, "0.5"},
        {128, 0, 200, 0, "0"},
        {128, 0, 1, 0, "0"},
        {0, 4294967295u, 1, 134217727969, "134217727.969"},
        {-32768, 32000, 255, 33023000000, "33023000"},
        {-32768, 4294967295u, 255, 4432272030712031, "4432272030712.03"},
        {-32768, 4294967292u, 255, 4432272027616125, "4432272027616.13"},
        {32767, 4294967292u, 0, -4397912289280125, "-4397912289280.13"},
        {300, 32000, 255, -45000000, "-45000"},
        {128, 2500, 128 + 105, 105 * 78125, "8203.125"},
        {128, 32, 133, 5000, "5"},
        {128, 32, 128 + 3, 3000, "3"},
        {128, 3, 131, 281, "0.281"}, // 281.25
        {128, 2, 129, 62, "0.062"},  // 62.5 to even
        {128, 6, 129, 188, "0.188"}, // 187.5 to even
    };
    for (const auto& C : Cases) {
        const ChannelCalibration Calibration = Cal(C.Offset, C.K);
        EXPECT_EQ(MillivoltThousandths(C.Sample, Calibration), C.N) << C.Text;
        EXPECT_EQ(MillivoltText(C.Sample, Calibration, '.'), C.Text);
        std::string Comma = C.Text;
        for (char& Ch : Comma)
            if (Ch == '.') Ch = ',';
        EXPECT_EQ(MillivoltText(C.Sample, Calibration, ','), Comma);
    }
}

TEST_F(NumberText, NeverMinusZeroNorTrailingZeros) {
    // Every calibration a record can set, over a spread of scales: the text's shape holds.
    for (std::uint32_t K :
         {0u, 1u, 2u, 3u, 7u, 31u, 32u, 33u, 1000u, 32000u, 65535u, 4294967295u}) {
        for (int Offset : {-32768, -1, 0, 128, 255, 32767}) {
            for (int S = 0; S < 256; ++S) {
                std::string T = MillivoltText(S, Cal(static_cast<std::int16_t>(Offset), K), '.');
                ASSERT_FALSE(T.empty());
                EXPECT_NE(T, "-0");
                EXPECT_LE(T.size(), static_cast<std::size_t>(MaxMillivoltText));
                // When there is a separator, at most three digits follow it and the last of them
                // is not 0.
                if (auto Dot = T.find('.'); Dot != std::string::npos) {
                    EXPECT_NE(T.back(), '0') << T;
                    EXPECT_LE(T.size() - Dot, 4u) << T;
                }
            }
        }
    }
}

TEST_F(NumberText, SampleTextAndUnsigned) {
    EXPECT_EQ(SampleText(0), "0");
    EXPECT_EQ(SampleText(7), "7");
    EXPECT_EQ(SampleText(10), "10");
    EXPECT_EQ(SampleText(99), "99");
    EXPECT_EQ(SampleText(100), "100");
    EXPECT_EQ(SampleText(255), "255");
    char Buffer[UnsignedTextRoom];
    // Every digit count, both sides of each eight-digit chunk.
    std::vector<std::uint64_t> Values = {std::numeric_limits<std::uint64_t>::max()};
    // P stops at 10^18, so the largest value from the loop, 10P - 1, is 10^19 - 1; the 20-digit
    // maximum is added up front.
    for (std::uint64_t P = 1; P <= 1000000000000000000ULL; P *= 10)
        Values.insert(Values.end(), {P - 1, P, P + 7, 9 * P + (P - 1)});
    for (std::uint64_t V : Values)
        EXPECT_EQ(std::string(Buffer, PutUnsigned(Buffer, V)), std::to_string(V));
}

TEST_F(NumberText, ScaleOffTheRecordGridUsesExtendedRounding) {
    // Only callers other than the decoder can set such a scale; the result stays the rounded one.
    EXPECT_EQ(MillivoltText(129, ChannelCalibration{128, 0.0001}, '.'), "0"); // 0.1 thousandths
    // A scale of 0.0015 gives 1.5 thousandths one step above the offset, which comes out as 2.
    EXPECT_EQ(MillivoltText(129, ChannelCalibration{128, 0.0015}, '.'), "0.002");
}

TEST_F(NumberText, MillivoltTextAtEveryDigitCountAndAtRandom) {
    // Every thousandths value a record's calibration can give lies within +-4.5 x 10^15.
    std::vector<std::int64_t> Values = {0, 4432272030712031, -4432272030712031};
    for (std::int64_t P = 1; P <= 1000000000000000; P *= 10)
        for (std::int64_t N : {P - 1, P, P + 1, P + 5, 4 * P + P / 2, 10 * P - 1})
            if (N <= 4432272030712031) Values.insert(Values.end(), {N, -N});
    std::mt19937_64 Random(7);
    for (int I = 0; I < 200000; ++I) {
        // At most 52 bits keeps the magnitude below 2^52, about 4.5 x 10^15, inside the range
        // stated above; zero bits gives N = 0.
        const auto Bits = static_cast<int>(Random() % 53);
        auto N = static_cast<std::int64_t>(Random() & ((std::uint64_t{1} << Bits) - 1));
        Values.push_back(Random() % 2 != 0 ? -N : N);
    }
    for (std::int64_t N : Values) {
        for (char Separator : {'.', ','}) {
            char Buffer[MillivoltTextRoom + 8];
            // The eight bytes past MillivoltTextRoom are filled with # and must still hold them
            // after the write.
            std::memset(Buffer, '#', sizeof Buffer);
            char* End = PutMillivoltText(Buffer, N, Separator);
            ASSERT_EQ(std::string(Buffer, End), PlainMillivoltText(N, Separator)) << N;
            ASSERT_EQ(std::string(Buffer + MillivoltTextRoom, 8), "########") << N;
        }
    }
}
