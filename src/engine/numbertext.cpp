#include "engine/numbertext.h"

#include <cmath>
#include <cstring>

namespace tracetext {

char DecimalSeparator = '.';

std::int64_t StepInQuarterThousandths(double Scale) {
    const double K = Scale * 32.0;
    if (K >= 0.0 && K <= 4294967295.0 && K == std::floor(K))
        return static_cast<std::int64_t>(K) * 125;
    return -1;
}

std::int64_t MillivoltThousandths(int Sample, const ChannelCalibration& Calibration) {
    const std::int64_t D = Sample - Calibration.Offset;
    if (const std::int64_t Step = StepInQuarterThousandths(Calibration.Scale); Step >= 0)
        return ThousandthsOfSteps(D, Step);
    // Any other scale: the extended-precision products, rounded to nearest, ties to even.
    long double P = static_cast<long double>(D) * static_cast<long double>(Calibration.Scale);
    P *= 1000.0L;
    return static_cast<std::int64_t>(std::nearbyint(P));
}

std::int64_t TextThousandths(int Sample, const ChannelCalibration& Calibration) {
    const std::int64_t Thousandths = MillivoltThousandths(Sample, Calibration);
    std::uint64_t M = static_cast<std::uint64_t>(Thousandths < 0 ? -Thousandths : Thousandths);
    if (M >= 1000000000000000ULL) M = (M + 5) / 10 * 10;
    return Thousandths < 0 ? -static_cast<std::int64_t>(M) : static_cast<std::int64_t>(M);
}

double ThousandthsValue(std::int64_t Thousandths) {
    const std::uint64_t M =
        static_cast<std::uint64_t>(Thousandths < 0 ? -Thousandths : Thousandths);
    // M is below 2^54 and even from 2^53 on, so exact as a double; one division by 1000 then
    // rounds the quotient once, to the double nearest to the decimal text.
    const double Value = static_cast<double>(M) / 1000.0;
    return Thousandths < 0 ? -Value : Value;
}

char* PutUnsigned(char* P, std::uint64_t Value) {
    constexpr std::uint64_t E8 = 100000000;
    // A leading chunk without its leading zeros, then whole chunks of eight digits.
    if (Value < E8) return detail::PutLeading(P, static_cast<std::uint32_t>(Value));
    if (Value < E8 * E8) {
        P = detail::PutLeading(P, static_cast<std::uint32_t>(Value / E8));
    } else {
        P = detail::PutLeading(P, static_cast<std::uint32_t>(Value / (E8 * E8)));
        P = detail::PutEight(P, static_cast<std::uint32_t>(Value / E8 % E8));
    }
    return detail::PutEight(P, static_cast<std::uint32_t>(Value % E8));
}

char* PutSampleText(char* P, std::uint8_t Sample) {
    return PutUnsigned(P, Sample);
}

std::string SampleText(std::uint8_t Sample) {
    char Text[SampleTextRoom];
    return std::string(Text, PutSampleText(Text, Sample));
}

std::string MillivoltText(int Sample, const ChannelCalibration& Calibration, char Separator) {
    char Text[MillivoltTextRoom];
    return std::string(
        Text, PutMillivoltText(Text, MillivoltThousandths(Sample, Calibration), Separator));
}

} // namespace tracetext
