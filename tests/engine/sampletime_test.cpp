/*
 * Checks TSampleTime, which parses a sample-rate text and writes the time of a sample index as
 * seconds in decimal text. Parse yields an optional value: the tests expect it empty for anything
 * but a positive decimal number, with an optional k, M or G suffix, inside a bounded range. Put
 * writes into a buffer of MaxText characters and returns how many it wrote. Decimals and Units
 * expose the fixed-point number behind that text, and the last test checks that the two agree.
 */
#include "engine/sampletime.h"

#include <gtest/gtest.h>

#include <string>

using namespace tracetext;

namespace {

// Returns "not a rate" when parsing fails, so a bad rate shows up as a text mismatch instead of
// dereferencing an empty optional; the count Put returns becomes the string's length.
std::string Time(const std::string& Rate, std::uint64_t Index, char Separator = '.') {
    const auto T = TSampleTime::Parse(Rate);
    if (!T) return "not a rate";
    // MaxText is the whole room Put gets; TheLongestTextFits checks that the widest index and rate
    // stay within it.
    char Text[TSampleTime::MaxText];
    return std::string(Text, T->Put(Text, Index, Separator));
}

} // namespace

TEST(SampleTime, IsTheIndexOverTheRateWithJustEnoughDecimals) {
    // Expected values from exact fractions, rounded half to even.
    struct {
        const char* Rate;
        std::uint64_t Index;
        const char* Text;
    } Cases[] = {
        {"1", 0, "0"},
        {"1", 1, "1"},
        {"1", 123456789012, "123456789012"},
        {"3", 0, "0.0"},
        {"3", 1, "0.3"},
        {"3", 2, "0.7"},
        {"3", 3, "1.0"},
        {"3", 123456789012, "41152263004.0"},
        {"1000", 1, "0.001"},
        {"1000", 123456789012, "123456789.012"},
        {"44100", 1, "0.00002"},
        {"44100", 3, "0.00007"},
        {"44100", 123456789012, "2799473.67374"},
        {"2.5M", 1, "0.0000004"},
        {"2.5M", 3, "0.0000012"},
        {"2.5M", 123456789012, "49382.7156048"},
        {"1G", 1, "0.000000001"},
        {"1G", 123456789012, "123.456789012"},
        {"44.1k", 1, "0.00002"},
        {"0.5", 3, "6"},
        {"7.25", 2, "0.3"},
        // Ties go to the even last digit: 0.25 and 0.75 at a rate of 4.
        {"4", 1, "0.2"},
        {"4", 3, "0.8"},
        {"4", 5, "1.2"},
        // A time that never drifts: the sum of a million steps of 1/3 would by now.
        {"3", 3000000, "1000000.0"},
        {"10", 10, "1.0"},
        {"10", 1, "0.1"},
    };
    // The sample index is streamed with each failure so a wrong row in the table can be found.
    for (const auto& C : Cases)
        EXPECT_EQ(Time(C.Rate, C.Index), C.Text) << C.Rate << " Hz, sample " << C.Index;
    EXPECT_EQ(Time("3", 2, ','), "0,7");
    // With zero decimals, Put writes only the whole number, so the separator argument has no
    // effect.
    EXPECT_EQ(Time("1", 2, ','), "2") << "no decimals, no separator";
}

TEST(SampleTime, OnlyPositiveDecimalNumbersAreRates) {
    for (const char* Bad : {"",    "0",   "0.0",   "-1",
                            "+1",  "1.",  ".5",    "1e3",
                            "1,5", "1K",  "1m",    "1kk",
                            "1 ",  " 1",  "abc",   "1.0000000001",
                            "inf", "nan", "1000G", "999999999999999999999"})
        EXPECT_FALSE(TSampleTime::Parse(Bad)) << '"' << Bad << '"';
    for (const char* Good : {"1", "0.5", "44100", "2.5M", "999.999999999G", "0.000000001"})
        EXPECT_TRUE(TSampleTime::Parse(Good)) << Good;
    // Every Decimals case here fits the smallest power of ten at least the rate: 10^4 = 10000 <
    // 44100 ≤ 10^5 gives 5, and 0.5 ≤ 10^0 gives 0.
    EXPECT_EQ(TSampleTime::Parse("44100")->Decimals(), 5);
    EXPECT_EQ(TSampleTime::Parse("100000")->Decimals(), 5) << "10^5 >= 100000";
    EXPECT_EQ(TSampleTime::Parse("0.5")->Decimals(), 0);
}

TEST(SampleTime, TheLongestTextFits) {
    // The largest index a file can have, at the rate with the most decimals.
    const std::string T = Time("999.999999999G", ~std::uint64_t{0});
    EXPECT_LE(T.size(), TSampleTime::MaxText);
    // At a rate of 10^-9 Hz, the time is the index times 10^9 with no decimals: 20 digits of
    // 2^64-1 plus 9 zeros, 29 characters in all.
    const std::string Slow = Time("0.000000001", ~std::uint64_t{0});
    EXPECT_LE(Slow.size(), TSampleTime::MaxText);
    EXPECT_EQ(Slow, "18446744073709551615000000000");
}

// The time's numbers are its text: Put writes the digits of Units with the separator before the
// last Decimals of them.
TEST(SampleTime, TheUnitsAreTheDigitsPutWrites) {
    for (const char* Rate : {"1", "3", "4", "7.25", "0.5", "44100", "2.5M", "1G", "999.999999999G",
                             "0.000000001", "0.000000003"}) {
        const auto T = TSampleTime::Parse(Rate);
        ASSERT_TRUE(T) << Rate;
        for (const std::uint64_t Index :
             {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{2}, std::uint64_t{3},
              std::uint64_t{5}, std::uint64_t{123456789012}, std::uint64_t{1} << 40,
              ~std::uint64_t{0} / 100, ~std::uint64_t{0}}) {
            // Units can be as large as the index times 10^9, which is why it is a TWideUnsigned
            // and not a 64-bit value.
            TWideUnsigned Units = T->Units(Index);
            std::string Digits;
            // A do-while, so that zero units still yield the digit "0".
            do {
                Digits.insert(Digits.begin(),
                              static_cast<char>('0' + static_cast<int>(Units % 10)));
                Units /= 10;
            } while (Units != 0);
            const auto Decimals = static_cast<std::size_t>(T->Decimals());
            // Pads with zeros so one digit stays before the separator. For example, rate 3 at
            // index 1 gives 3 units with one decimal: "3" becomes "03", and then "0.3".
            if (Digits.size() <= Decimals) Digits.insert(0, Decimals + 1 - Digits.size(), '0');
            if (Decimals > 0) Digits.insert(Digits.size() - Decimals, 1, '.');
            EXPECT_EQ(Digits, Time(Rate, Index)) << Rate << " Hz, sample " << Index;
        }
    }
}
