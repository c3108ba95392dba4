#include "engine/numbertext.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace tracetext {

char DecimalSeparator = '.';

namespace {

constexpr char DigitPairs[] = "00010203040506070809"
                              "10111213141516171819"
                              "20212223242526272829"
                              "30313233343536373839"
                              "40414243444546474849"
                              "50515253545556575859"
                              "60616263646566676869"
                              "70717273747576777879"
                              "80818283848586878889"
                              "90919293949596979899";

} // namespace

std::int64_t ExactStep(double Scale) {
    const double K = Scale * 32.0;
    if (K >= 0.0 && K <= 4294967295.0 && K == std::floor(K))
        return static_cast<std::int64_t>(K) * 125;
    return -1;
}

std::int64_t MillivoltThousandths(int Sample, const ChannelCalibration& Calibration) {
    const std::int64_t D = Sample - Calibration.Offset;
    if (const std::int64_t Step = ExactStep(Calibration.Scale); Step >= 0)
        return ThousandthsOfSteps(D, Step);
    // Any other scale: the extended-precision products, rounded to nearest, ties to even.
    long double P = static_cast<long double>(D) * static_cast<long double>(Calibration.Scale);
    P *= 1000.0L;
    return static_cast<std::int64_t>(std::nearbyint(P));
}

namespace {

inline void PutPair(char* P, std::uint32_t Pair) {
    std::memcpy(P, DigitPairs + Pair * 2, 2);
}

// Exactly eight digits of Value < 10^8; the four pairs do not wait on each other.
inline void PutEight(char* P, std::uint32_t Value) {
    const std::uint32_t High = Value / 10000, Low = Value % 10000;
    PutPair(P, High / 100);
    PutPair(P + 2, High % 100);
    PutPair(P + 4, Low / 100);
    PutPair(P + 6, Low % 100);
}

// Value < 10^8 without leading zeros, in 32-bit arithmetic.
inline char* PutSmall(char* P, std::uint32_t Value) {
    const int Length =
        Value >= 10000
            ? (Value >= 1000000 ? (Value >= 10000000 ? 8 : 7) : (Value >= 100000 ? 6 : 5))
            : (Value >= 100 ? (Value >= 1000 ? 4 : 3) : (Value >= 10 ? 2 : 1));
    char* Q = P + Length;
    while (Value >= 100) {
        Q -= 2;
        PutPair(Q, Value % 100);
        Value /= 100;
    }
    if (Value >= 10)
        PutPair(Q - 2, Value);
    else
        Q[-1] = static_cast<char>('0' + Value);
    return P + Length;
}

} // namespace

char* PutUnsigned(char* P, std::uint64_t Value) {
    constexpr std::uint64_t E8 = 100000000;
    if (Value < E8) return PutSmall(P, static_cast<std::uint32_t>(Value));
    // In chunks of eight digits, so that most of the work is 32-bit and independent.
    if (Value < E8 * E8) {
        P = PutSmall(P, static_cast<std::uint32_t>(Value / E8));
    } else {
        P = PutSmall(P, static_cast<std::uint32_t>(Value / (E8 * E8)));
        PutEight(P, static_cast<std::uint32_t>(Value / E8 % E8));
        P += 8;
    }
    PutEight(P, static_cast<std::uint32_t>(Value % E8));
    return P + 8;
}

char* PutSampleText(char* P, std::uint8_t Sample) {
    return PutUnsigned(P, Sample);
}

namespace {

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

constexpr std::uint64_t AsciiDigits = 0x3030303030303030ULL;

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
constexpr TFractionTexts FractionTexts;

// Value < 10^8 without leading zeros in one store of eight bytes. The leading zeros are the
// zero bytes at the low end; the last digit always counts, so 0 is "0".
inline char* PutLeading(char* P, std::uint32_t Value) {
    const std::uint64_t Digits = EightDigits(Value);
    const int Zeros = std::countr_zero(Digits | std::uint64_t{1} << 56) & ~7; // in bits
    const std::uint64_t Text = (Digits | AsciiDigits) >> Zeros;
    std::memcpy(P, &Text, 8);
    return P + 8 - Zeros / 8;
}

} // namespace

char* PutMillivoltText(char* P, std::int64_t Thousandths, char Separator) {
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
        P = PutLeading(P, static_cast<std::uint32_t>(Whole));
    } else {
        P = PutLeading(P, static_cast<std::uint32_t>(Whole / 100000000));
        const std::uint64_t Low =
            EightDigits(static_cast<std::uint32_t>(Whole % 100000000)) | AsciiDigits;
        std::memcpy(P, &Low, 8);
        P += 8;
    }
    const std::uint32_t FractionText =
        static_cast<std::uint8_t>(Separator) | FractionTexts.Digits[Fraction];
    std::memcpy(P, &FractionText, 4);
    return P + FractionTexts.Length[Fraction];
}

std::string SampleText(std::uint8_t Sample) {
    char Text[MaxSampleText];
    return std::string(Text, PutSampleText(Text, Sample));
}

std::string MillivoltText(int Sample, const ChannelCalibration& Calibration) {
    char Text[MillivoltTextRoom];
    return std::string(
        Text, PutMillivoltText(Text, MillivoltThousandths(Sample, Calibration), DecimalSeparator));
}

} // namespace tracetext
