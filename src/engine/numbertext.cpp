/*
 * Turns unsigned numbers, raw samples and calibrated millivolt values into decimal text through
 * the header's eight-byte stores, and holds the process-wide separator. The string forms write
 * into stack buffers sized to each store's room, then copy only the span written.
 */
#include "engine/numbertext.h"

#include <cmath>
#include <cstring>

namespace tracetext {

char DecimalSeparator = '.';

std::int64_t detail::WideThousandths(std::int64_t Steps, double Scale) {
    // Rounded to nearest, ties to even.
    long double P = static_cast<long double>(Steps) * static_cast<long double>(Scale);
    P *= 1000.0L;
    return static_cast<std::int64_t>(std::nearbyint(P));
}

char* PutUnsigned(char* P, std::uint64_t Value) {
    constexpr std::uint64_t E8 = 100000000;
    // A leading chunk without its leading zeros, then whole chunks of eight digits.
    if (Value < E8) return detail::PutLeading(P, static_cast<std::uint32_t>(Value));
    if (Value < E8 * E8) {
        P = detail::PutLeading(P, static_cast<std::uint32_t>(Value / E8));
    } else {
        // Example: 12345678901234567890 splits into a leading 1234, then 56789012, then 34567890.
        P = detail::PutLeading(P, static_cast<std::uint32_t>(Value / (E8 * E8)));
        P = detail::PutEight(P, static_cast<std::uint32_t>(Value / E8 % E8));
    }
    return detail::PutEight(P, static_cast<std::uint32_t>(Value % E8));
}

char* PutSampleText(char* P, std::uint8_t Sample) {
    return PutUnsigned(P, Sample);
}

std::string SampleText(std::uint8_t Sample) {
    // Eight bytes, because PutLeading stores eight even for a one-digit sample.
    char Text[SampleTextRoom];
    return std::string(Text, PutSampleText(Text, Sample));
}

std::string MillivoltText(int Sample, const ChannelCalibration& Calibration, char Separator) {
    // The room also covers the four-byte fraction store that reaches past the text's end.
    char Text[MillivoltTextRoom];
    return std::string(
        Text, PutMillivoltText(Text, MillivoltThousandths(Sample, Calibration), Separator));
}

} // namespace tracetext
