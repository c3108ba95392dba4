#pragma once

#include <cstdint>

namespace tracetext {

// One channel's calibration: the sample that stands for zero, and millivolts per sample step.
struct ChannelCalibration {
    std::int16_t Offset = 128;
    double Scale = 1000.0;
};

} // namespace tracetext
