#pragma once

#include "engine/calibration.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

namespace tracetext {

// The process-wide separator between the integer part and the fraction of millivolt texts.
extern char DecimalSeparator;

// Longest texts, for sizing buffers: a sample, a millivolt value, an unsigned 64-bit number.
inline constexpr int MaxSampleText = 3;
inline constexpr int MaxMillivoltText = 17;
inline constexpr int MaxUnsignedText = 20;

// Every scale a record can set is K / 32 with a whole K below 2^32; for such a scale this is
// 4 x the thousandths of a millivolt per sample step, K x 125, exact; -1 for any other scale.
// Inline, with a cast for the test of a whole number: it runs once a value wherever a
// calibration changes often.
inline std::int64_t StepInQuarterThousandths(double Scale) {
    const double K = Scale * 32.0;
    if (K >= 0.0 && K <= 4294967295.0 && K == static_cast<double>(static_cast<std::int64_t>(K)))
        return static_cast<std::int64_t>(K) * 125;
    return -1;
}

// D sample steps of Step / 4 thousandths each, rounded to the nearest, ties to even; |D x Step|
// stays below 2^54. The shift floors, which makes the rounding right for negatives too.
constexpr std::int64_t ThousandthsOfSteps(std::int64_t D, std::int64_t Step) {
    const std::int64_t X = D * Step;
    const std::int64_t Q = X >> 2;
    const std::int64_t R = X & 3;
    return Q + (R + (Q & 1) > 2 ? 1 : 0); // a remainder of 3, or of 2 with Q odd, rounds up
}

// The number of thousandths of a millivolt that Sample stands for, rounded ties to even.
namespace detail {
// Any other scale than a record's: the extended-precision products.
std::int64_t WideThousandths(std::int64_t Steps, double Scale);
} // namespace detail
inline std::int64_t MillivoltThousandths(int Sample, const ChannelCalibration& Calibration) {
    const std::int64_t D = Sample - Calibration.Offset;
    if (const std::int64_t Step = StepInQuarterThousandths(Calibration.Scale); Step >= 0)
        return ThousandthsOfSteps(D, Step);
    return detail::WideThousandths(D, Calibration.Scale);
}

// These write a text at P, without a terminating NUL, and return the end of what they wrote.
// They store in eight-byte steps, so into up to their room from P, past the text's end too.
// The stores lay the first digit in the lowest byte: that is the first in memory only here.
static_assert(std::endian::native == std::endian::little,
              "the eight-byte text stores assume a little-endian machine");
// A room is where the last store of the longest-reaching text ends: the leading digits go in one
// eight-byte store from the text's start (or after the sign), whole chunks of eight follow, and
// a millivolt text ends with a four-byte store of the separator and up to three decimals.
inline constexpr int LeadingStoreBytes = 8;
inline constexpr int FractionStoreBytes = 4;
// Whole millivolts stay below 10^13 (thousandths below 10^16).
inline constexpr int MaxWholeMillivoltDigits = 13;
inline constexpr int UnsignedTextRoom =
    MaxUnsignedText > LeadingStoreBytes ? MaxUnsignedText : LeadingStoreBytes;
inline constexpr int SampleTextRoom = LeadingStoreBytes; // a sample is one leading chunk
inline constexpr int MillivoltTextRoom = 1 + MaxWholeMillivoltDigits + FractionStoreBytes;
static_assert(MaxSampleText <= SampleTextRoom && MaxMillivoltText <= MillivoltTextRoom);
char* PutUnsigned(char* P, std::uint64_t Value);
char* PutSampleText(char* P, std::uint8_t Sample);

namespace detail {

// The eight digits of Value < 10^8, one a byte, the first digit in the lowest byte: halves of
// four digits in 32-bit lanes, then pairs in 16-bit lanes, then digits in bytes, each split a
// multiply and a shift that is exact for the lane's range.
inline std::uint64_t EightDigits(std::uint32_t Value) {
    std::uint64_t V = Value / 10000 | static_cast<std::uint64_t>(Value % 10000) << 32;
    std::uint64_t High = ((V * 10486) >> 20) & 0x0000007F0000007FULL; // / 100 below 10^4
    V = High | (V - High * 100) << 16;
    High = ((V * 103) >> 10) & 0x000F000F000F000FULL; // / 10 below 100
    return High | (V - High * 10) << 8;
}

inline constexpr std::uint64_t AsciiDigits = 0x3030303030303030ULL;

// The fraction texts of 0..999 thousandths without trailing zeros, behind a byte left for the
// separator, and their lengths with the separator: 0 for no fraction.
struct TFractionTexts {
    std::uint32_t Digits[1000];
    std::uint8_t Length[1000];
    constexpr TFractionTexts() : Digits(), Length() {
        for (std::uint32_t F = 0; F < 1000; ++F) {
            Digits[F] = ('0' + F / 100) << 8 | ('0' + F / 10 % 10) << 16 | ('0' + F % 10) << 24;
            Length[F] = F == 0 ? 0 : F % 100 == 0 ? 2 : F % 10 == 0 ? 3 : 4;
        }
    }
};
inline constexpr TFractionTexts FractionTexts;

// Value < 10^8 without leading zeros in one store of eight bytes. The leading zeros are the
// zero bytes at the low end; the last digit always counts, so 0 is "0".
inline char* PutLeading(char* P, std::uint32_t Value) {
    const std::uint64_t Digits = EightDigits(Value);
    const int Zeros = std::countr_zero(Digits | std::uint64_t{1} << 56) & ~7; // in bits
    const std::uint64_t Text = (Digits | AsciiDigits) >> Zeros;
    std::memcpy(P, &Text, 8);
    return P + 8 - Zeros / 8;
}

// Exactly the eight digits of Value < 10^8.
inline char* PutEight(char* P, std::uint32_t Value) {
    const std::uint64_t Text = EightDigits(Value) | AsciiDigits;
    std::memcpy(P, &Text, 8);
    return P + 8;
}

} // namespace detail

// Right for |Thousandths| < 10^16, which every sample and scale keeps to (below 2^54).
// Inline, since making many texts at once is the work of a run after a new scale.
inline char* PutMillivoltText(char* P, std::int64_t Thousandths, char Separator) {
    // Fixed-size stores and moves by lengths rather than branches on the digit count, which
    // follows no pattern that a branch predictor could learn.
    const auto Sign = static_cast<std::uint64_t>(Thousandths >> 63); // all ones when negative
    std::uint64_t M = (static_cast<std::uint64_t>(Thousandths) ^ Sign) - Sign;
    *P = '-';
    P += Sign & 1;
    // Fifteen significant digits, halves away from zero; M stays below 10^16, so one digit goes.
    if (M >= 1000000000000000ULL) M = (M + 5) / 10 * 10;
    const std::uint64_t Whole = M / 1000;
    const auto Fraction = static_cast<std::uint32_t>(M - Whole * 1000);
    // The texts of one calibration mostly agree on this side of 10^8, so the branch is cheap.
    if (Whole < 100000000) {
        P = detail::PutLeading(P, static_cast<std::uint32_t>(Whole));
    } else {
        P = detail::PutLeading(P, static_cast<std::uint32_t>(Whole / 100000000));
        P = detail::PutEight(P, static_cast<std::uint32_t>(Whole % 100000000));
    }
    const std::uint32_t FractionText =
        static_cast<std::uint8_t>(Separator) | detail::FractionTexts.Digits[Fraction];
    std::memcpy(P, &FractionText, 4);
    return P + detail::FractionTexts.Length[Fraction];
}

// The thousandths that the millivolt text of Sample writes: rounded to fifteen significant
// digits, as PutMillivoltText rounds them.
inline std::int64_t TextThousandths(int Sample, const ChannelCalibration& Calibration) {
    const std::int64_t Thousandths = MillivoltThousandths(Sample, Calibration);
    std::uint64_t M = static_cast<std::uint64_t>(Thousandths < 0 ? -Thousandths : Thousandths);
    if (M >= 1000000000000000ULL) M = (M + 5) / 10 * 10;
    return Thousandths < 0 ? -static_cast<std::int64_t>(M) : static_cast<std::int64_t>(M);
}
// The double nearest to Thousandths / 1000, a number a millivolt text writes: M is below 2^54
// and even from 2^53 on, so exact as a double; one division by 1000 then rounds the quotient
// once, to the double nearest to the decimal text.
inline double ThousandthsValue(std::int64_t Thousandths) {
    const std::uint64_t M =
        static_cast<std::uint64_t>(Thousandths < 0 ? -Thousandths : Thousandths);
    const double Value = static_cast<double>(M) / 1000.0;
    return Thousandths < 0 ? -Value : Value;
}
// The double nearest to the number that the millivolt text of Sample writes.
inline double MillivoltValue(int Sample, const ChannelCalibration& Calibration) {
    return ThousandthsValue(TextThousandths(Sample, Calibration));
}

std::string SampleText(std::uint8_t Sample);
std::string MillivoltText(int Sample, const ChannelCalibration& Calibration, char Separator);

} // namespace tracetext
