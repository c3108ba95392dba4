#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tracetext {

// Wide enough for index x 10^decimals x the rate's denominator.
__extension__ typedef unsigned __int128 TWideUnsigned;
// The same width with a sign, for sums of such numbers that may go below zero.
__extension__ typedef __int128 TWideSigned;

// The time of a sample from its index at a fixed sample rate, as exact decimal text: the time
// of sample i is i / rate, computed from i (never by adding steps), with as many decimals as it
// takes to tell one sample from the next, rounded half to even.
class TSampleTime {
public:
    // The longest text Put writes.
    static constexpr std::size_t MaxText = 48;

    // A rate in hertz: digits, optionally "." and up to 9 more, optionally k, M or G; positive
    // and below 10^12 (and not so finely fractional that its times outgrow the arithmetic).
    // Nothing else is a rate.
    static std::optional<TSampleTime> Parse(const std::string& Text);

    // Stands for every sample number past 2^64 - 2, which no recording reaches.
    static constexpr std::uint64_t PastTheEnd = ~std::uint64_t{0};
    // The first sample whose time is at or after Seconds (digits, optionally "." and more
    // digits), in exact arithmetic, PastTheEnd from 2^64 - 1 on; nothing for any other text or
    // for more digits than the arithmetic holds, unless their time is past every sample.
    std::optional<std::uint64_t> FirstSampleAt(const std::string& Seconds) const;
    // The rate in hertz when it is a whole number.
    std::optional<std::uint64_t> WholeHertz() const;

    // The bytes the texts of samples From <= i < To take together, as Put writes them.
    std::uint64_t TextBytes(std::uint64_t From, std::uint64_t To) const;

    // Digits after the separator: the least D with 10^D >= the rate.
    int Decimals() const { return FDecimals; }
    // Writes the time of sample Index, in seconds; returns the end of the text.
    char* Put(char* P, std::uint64_t Index, char Separator) const;
    // The time of sample Index in units of its last decimal, 10^-Decimals() s, rounded as Put
    // rounds it: Put writes these digits with the separator before the last Decimals() of them.
    TWideUnsigned Units(std::uint64_t Index) const;

    bool operator==(const TSampleTime&) const = default;

private:
    // The first sample at or after Mantissa / 10^Fraction s, PastTheEnd from 2^64 - 1 on;
    // nothing when the arithmetic cannot tell.
    std::optional<std::uint64_t> SampleAt(TWideUnsigned Mantissa, int Fraction) const;
    // The whole seconds of sample Index's time as Put rounds it.
    TWideUnsigned WholeSeconds(std::uint64_t Index) const;
    // The rate is FNumerator / FDenominator hertz.
    TSampleTime(TWideUnsigned Numerator, TWideUnsigned Denominator);
    TWideUnsigned FNumerator, FDenominator;
    // FDenominator * 10^FDecimals: the time in units of the last decimal is Index * FScale /
    // FNumerator.
    TWideUnsigned FScale;
    TWideUnsigned FUnit; // 10^FDecimals
    int FDecimals = 0;
};

} // namespace tracetext
