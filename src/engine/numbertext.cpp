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

// Rounds X / 4 to the nearest integer, ties to even; floor semantics make it right for negatives.
constexpr std::int64_t QuarterRoundedEven(std::int64_t X) {
    std::int64_t Q = X >> 2;
    std::int64_t R = X & 3;
    return Q + (R > 2 || (R == 2 && (Q & 1) != 0) ? 1 : 0);
}

} // namespace

std::int64_t MillivoltThousandths(int Sample, const ChannelCalibration& Calibration) {
    const std::int64_t D = Sample - Calibration.Offset;
    const double K = Calibration.Scale * 32.0;
    // Every scale a record can set is K / 32 with a whole K below 2^32: then exact integers
    // suffice.
    if (K >= 0.0 && K <= 4294967295.0 && K == std::floor(K))
        return QuarterRoundedEven(D * static_cast<std::int64_t>(K) * 125);
    // Any other scale: the extended-precision products, rounded to nearest, ties to even.
    long double P = static_cast<long double>(D) * static_cast<long double>(Calibration.Scale);
    P *= 1000.0L;
    return static_cast<std::int64_t>(std::nearbyint(P));
}

char* PutUnsigned(char* P, std::uint64_t Value) {
    char Digits[MaxUnsignedText];
    char* End = Digits + MaxUnsignedText;
    char* Q = End;
    while (Value >= 100) {
        Q -= 2;
        std::memcpy(Q, DigitPairs + (Value % 100) * 2, 2);
        Value /= 100;
    }
    if (Value >= 10) {
        Q -= 2;
        std::memcpy(Q, DigitPairs + Value * 2, 2);
    } else {
        *--Q = static_cast<char>('0' + Value);
    }
    const auto Length = static_cast<std::size_t>(End - Q);
    std::memcpy(P, Q, Length);
    return P + Length;
}

char* PutSampleText(char* P, std::uint8_t Sample) {
    return PutUnsigned(P, Sample);
}

char* PutMillivoltText(char* P, std::int64_t Thousandths, char Separator) {
    if (Thousandths == 0) {
        *P++ = '0';
        return P;
    }
    std::uint64_t M;
    if (Thousandths < 0) {
        *P++ = '-';
        M = static_cast<std::uint64_t>(-Thousandths);
    } else {
        M = static_cast<std::uint64_t>(Thousandths);
    }
    // Fifteen significant digits, halves away from zero; M stays below 10^16, so one digit goes.
    if (M >= 1000000000000000ULL) M = (M + 5) / 10 * 10;
    P = PutUnsigned(P, M / 1000);
    unsigned Fraction = static_cast<unsigned>(M % 1000);
    if (Fraction != 0) {
        *P++ = Separator;
        *P++ = static_cast<char>('0' + Fraction / 100);
        Fraction %= 100;
        if (Fraction != 0) {
            *P++ = static_cast<char>('0' + Fraction / 10);
            if (Fraction % 10 != 0) *P++ = static_cast<char>('0' + Fraction % 10);
        }
    }
    return P;
}

std::string SampleText(std::uint8_t Sample) {
    char Text[MaxSampleText];
    return std::string(Text, PutSampleText(Text, Sample));
}

std::string MillivoltText(int Sample, const ChannelCalibration& Calibration) {
    char Text[MaxMillivoltText + 8];
    return std::string(
        Text, PutMillivoltText(Text, MillivoltThousandths(Sample, Calibration), DecimalSeparator));
}

} // namespace tracetext
