#pragma once

#include "engine/calibration.h"

#include <cstdint>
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
std::int64_t ExactStep(double Scale);

// D sample steps of Step / 4 thousandths each, rounded to the nearest, ties to even; |D x Step|
// stays below 2^54. The shift floors, which makes the rounding right for negatives too.
constexpr std::int64_t ThousandthsOfSteps(std::int64_t D, std::int64_t Step) {
    const std::int64_t X = D * Step;
    const std::int64_t Q = X >> 2;
    const std::int64_t R = X & 3;
    return Q + (R + (Q & 1) > 2 ? 1 : 0); // a remainder of 3, or of 2 with Q odd, rounds up
}

// The number of thousandths of a millivolt that Sample stands for, rounded ties to even.
std::int64_t MillivoltThousandths(int Sample, const ChannelCalibration& Calibration);

// These write a text at P, without a terminating NUL, and return the end of what they wrote.
char* PutUnsigned(char* P, std::uint64_t Value);
char* PutSampleText(char* P, std::uint8_t Sample);
// Stores into up to MillivoltTextRoom bytes from P, past the text's end too.
inline constexpr int MillivoltTextRoom = MaxMillivoltText + 1;
char* PutMillivoltText(char* P, std::int64_t Thousandths, char Separator);

std::string SampleText(std::uint8_t Sample);
// Uses DecimalSeparator as it stands at the call.
std::string MillivoltText(int Sample, const ChannelCalibration& Calibration);

} // namespace tracetext
