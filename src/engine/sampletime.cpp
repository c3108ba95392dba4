#include "engine/sampletime.h"

#include <cassert>
#include <string_view>

namespace tracetext {

namespace {

using U128 = TWideUnsigned;

U128 Gcd(U128 A, U128 B) {
    while (B != 0) {
        const U128 R = A % B;
        A = B;
        B = R;
    }
    return A;
}

U128 Power10(int N) {
    U128 P = 1;
    while (N-- > 0)
        P *= 10;
    return P;
}

// Index x Scale / Numerator, rounded half to even. Index < 2^64 and Scale < 2^64 (Parse sees to
// it): the product fits in 128 bits.
inline U128 RoundedUnits(std::uint64_t Index, U128 Scale, U128 Numerator) {
    const U128 Scaled = static_cast<U128>(Index) * Scale;
    U128 Units = Scaled / Numerator;
    const U128 Rest = Scaled % Numerator;
    if (2 * Rest > Numerator || (2 * Rest == Numerator && (Units & 1) != 0)) ++Units;
    return Units;
}

// Decimal digits of V, most significant first, at P.
char* PutWhole(char* P, U128 V) {
    char Digits[40];
    int N = 0;
    do {
        Digits[N++] = static_cast<char>('0' + static_cast<int>(V % 10));
        V /= 10;
    } while (V != 0);
    while (N > 0)
        *P++ = Digits[--N];
    return P;
}

} // namespace

TSampleTime::TSampleTime(U128 Numerator, U128 Denominator) {
    const U128 G = Gcd(Numerator, Denominator);
    FNumerator = Numerator / G;
    FDenominator = Denominator / G;
    while (Power10(FDecimals) * FDenominator < FNumerator)
        ++FDecimals;
    FUnit = Power10(FDecimals);
    FScale = FDenominator * FUnit;
}

std::optional<TSampleTime> TSampleTime::Parse(const std::string& Text) {
    U128 Mantissa = 0;
    int Whole = 0, Fraction = 0;
    std::size_t I = 0;
    for (; I < Text.size() && Text[I] >= '0' && Text[I] <= '9'; ++I, ++Whole)
        if (Whole < 20) Mantissa = Mantissa * 10 + static_cast<unsigned>(Text[I] - '0');
    if (Whole == 0 || Whole > 20) return std::nullopt;
    if (I < Text.size() && Text[I] == '.') {
        for (++I; I < Text.size() && Text[I] >= '0' && Text[I] <= '9'; ++I, ++Fraction)
            if (Fraction < 10) Mantissa = Mantissa * 10 + static_cast<unsigned>(Text[I] - '0');
        if (Fraction == 0 || Fraction > 9) return std::nullopt;
    }
    int Exponent = 0;
    if (I < Text.size()) {
        const char Suffix = Text[I++];
        Exponent = Suffix == 'k' ? 3 : Suffix == 'M' ? 6 : Suffix == 'G' ? 9 : -1;
        if (Exponent < 0) return std::nullopt;
    }
    if (I != Text.size() || Mantissa == 0) return std::nullopt;
    const U128 Numerator = Mantissa * Power10(Exponent), Denominator = Power10(Fraction);
    // Below 10^12 Hz, and a scale below 2^64, so that index x scale fits in 128 bits.
    if (Numerator >= Power10(12) * Denominator) return std::nullopt;
    const TSampleTime Time(Numerator, Denominator);
    if ((Time.FScale >> 64) != 0) return std::nullopt;
    return Time;
}

std::optional<std::uint64_t> TSampleTime::FirstSampleAt(const std::string& Seconds) const {
    const auto IsDigit = [](char C) { return C >= '0' && C <= '9'; };
    std::size_t I = 0;
    while (I < Seconds.size() && IsDigit(Seconds[I]))
        ++I;
    if (I == 0) return std::nullopt;
    std::string_view Whole(Seconds.data(), I), Fraction;
    if (I < Seconds.size() && Seconds[I] == '.') {
        const std::size_t Start = ++I;
        while (I < Seconds.size() && IsDigit(Seconds[I]))
            ++I;
        if (I == Start) return std::nullopt;
        Fraction = std::string_view(Seconds).substr(Start, I - Start);
    }
    if (I != Seconds.size()) return std::nullopt;
    // Zeros before the whole part and after the fraction change nothing.
    while (!Whole.empty() && Whole.front() == '0')
        Whole.remove_prefix(1);
    while (!Fraction.empty() && Fraction.back() == '0')
        Fraction.remove_suffix(1);
    // Up to 18 digits are exact: the mantissa stays below 2^60.
    const std::size_t Digits = Whole.size() + Fraction.size(), Kept = Digits < 18 ? Digits : 18;
    U128 Mantissa = 0;
    for (std::size_t K = 0; K < Kept; ++K) {
        const char C = K < Whole.size() ? Whole[K] : Fraction[K - Whole.size()];
        Mantissa = Mantissa * 10 + static_cast<unsigned>(C - '0');
    }
    if (Digits == Kept) return SampleAt(Mantissa, static_cast<int>(Fraction.size()));
    // More digits than the arithmetic holds: the time of the first 18 is less, and may be past
    // every sample already.
    if (Whole.size() <= 18) {
        const auto Least = SampleAt(Mantissa, static_cast<int>(Kept - Whole.size()));
        return Least == PastTheEnd ? Least : std::nullopt;
    }
    // The time is at least Mantissa x 10^Exponent s, whose first sample is past (Least - 1) x
    // 10^Exponent.
    const auto Least = SampleAt(Mantissa, 0);
    const int Exponent = static_cast<int>(Whole.size() - 18);
    if (Least && *Least >= 2 &&
        (*Least == PastTheEnd || Exponent >= 20 ||
         ((static_cast<U128>(*Least - 1) * Power10(Exponent)) >> 64) != 0))
        return PastTheEnd;
    return std::nullopt;
}

std::optional<std::uint64_t> TSampleTime::SampleAt(TWideUnsigned Mantissa, int Fraction) const {
    // Mantissa / 10^Fraction s x rate = Mantissa x FNumerator / (10^Fraction x FDenominator),
    // rounded up.
    const U128 Bottom = Power10(Fraction) * FDenominator;
    if (Mantissa != 0 && FNumerator > ~U128{0} / Mantissa)
        return (Bottom >> 64) == 0 ? std::optional<std::uint64_t>(PastTheEnd) : std::nullopt;
    const U128 Top = Mantissa * FNumerator;
    const U128 Index = Top / Bottom + (Top % Bottom != 0 ? 1 : 0);
    if ((Index >> 64) != 0) return PastTheEnd;
    return static_cast<std::uint64_t>(Index);
}

std::optional<std::uint64_t> TSampleTime::WholeHertz() const {
    if (FDenominator != 1 || (FNumerator >> 64) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(FNumerator);
}

TWideUnsigned TSampleTime::Units(std::uint64_t Index) const {
    return RoundedUnits(Index, FScale, FNumerator);
}

TWideUnsigned TSampleTime::WholeSeconds(std::uint64_t Index) const {
    return RoundedUnits(Index, FScale, FNumerator) / FUnit;
}

std::uint64_t TSampleTime::TextBytes(std::uint64_t From, std::uint64_t To) const {
    if (To <= From) return 0;
    // Every text has one whole digit and its decimals; then one more for each power of ten the
    // whole seconds reach, counted by where each power is first reached (times only grow).
    std::uint64_t Bytes = (To - From) * (1 + (FDecimals > 0 ? 1 + FDecimals : 0));
    for (U128 Power = 10; WholeSeconds(To - 1) >= Power; Power *= 10) {
        std::uint64_t Low = From, High = To - 1; // the first index whose seconds reach Power
        while (Low < High) {
            const std::uint64_t Mid = Low + (High - Low) / 2;
            if (WholeSeconds(Mid) >= Power)
                High = Mid;
            else
                Low = Mid + 1;
        }
        Bytes += To - Low;
    }
    return Bytes;
}

char* TSampleTime::Put(char* P, std::uint64_t Index, char Separator) const {
    const U128 Units = RoundedUnits(Index, FScale, FNumerator);
    P = PutWhole(P, Units / FUnit);
    if (FDecimals == 0) return P;
    *P++ = Separator;
    U128 Fraction = Units % FUnit;
    for (int D = FDecimals - 1; D >= 0; --D) {
        P[D] = static_cast<char>('0' + static_cast<int>(Fraction % 10));
        Fraction /= 10;
    }
    assert(Fraction == 0);
    return P + FDecimals;
}

} // namespace tracetext
