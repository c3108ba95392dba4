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

// The number of thousandths of a millivolt that Sample stands for, rounded ties to even.
std::int64_t MillivoltThousandths(int Sample, const ChannelCalibration& Calibration);

// These write a text at P, without a terminating NUL, and return the end of what they wrote.
char* PutUnsigned(char* P, std::uint64_t Value);
char* PutSampleText(char* P, std::uint8_t Sample);
char* PutMillivoltText(char* P, std::int64_t Thousandths, char Separator);

std::string SampleText(std::uint8_t Sample);
// Uses DecimalSeparator as it stands at the call.
std::string MillivoltText(int Sample, const ChannelCalibration& Calibration);

} // namespace tracetext
