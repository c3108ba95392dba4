#include "engine/numbertext.h"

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
