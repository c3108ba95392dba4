#pragma once

#include <cstdint>
#include <cstring>

namespace tracetext {

// One channel's calibration: the sample that stands for zero, and millivolts per sample step.
struct ChannelCalibration {
    std::int16_t Offset = 128;
    double Scale = 1000.0;
};

// Whether two calibrations make the same values: the same offset and bit for bit the same scale.
inline bool SameCalibration(const ChannelCalibration& A, const ChannelCalibration& B) {
    return A.Offset == B.Offset && std::memcmp(&A.Scale, &B.Scale, sizeof A.Scale) == 0;
}

} // namespace tracetext
