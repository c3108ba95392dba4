#pragma once

#include "engine/calibration.h"
#include "engine/numbertext.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace tracetext {

// The values of one channel's 256 raw samples under the calibration in force, each made the first
// time it is asked for and kept until the calibration changes: a range that switches often costs
// only the values its samples use. Make(Sample, Calibration) gives a value.
template <class T, T (*Make)(int, const ChannelCalibration&)> class TCalibrationValues {
public:
    // Takes up C as the calibration the next values are of.
    void Use(const ChannelCalibration& C) {
        if (SameCalibration(C, FCalibration)) return;
        FCalibration = C;
        if (++FGeneration == 0) {
            std::fill(std::begin(FTags), std::end(FTags), 0u);
            FGeneration = 1;
            FWhole = 0;
        }
    }
    // The value of raw sample S under the calibration in use.
    T Of(std::uint8_t S) {
        if (FTags[S] != FGeneration) {
            FValues[S] = Make(S, FCalibration);
            FTags[S] = FGeneration;
        }
        return FValues[S];
    }
    T Of(std::uint8_t S, const ChannelCalibration& C) {
        Use(C);
        return Of(S);
    }
    // Every sample's value under the calibration in use, for loops that look them up by the
    // run: made whole once a calibration.
    const T* Table() {
        if (FWhole != FGeneration) {
            for (int S = 0; S < 256; ++S)
                Of(static_cast<std::uint8_t>(S));
            FWhole = FGeneration;
        }
        return FValues;
    }
    const T* Table(const ChannelCalibration& C) {
        Use(C);
        return Table();
    }
    const ChannelCalibration& Calibration() const { return FCalibration; }

private:
    ChannelCalibration FCalibration{0, -1.0}; // none a record can set
    std::uint32_t FGeneration = 1;
    std::uint32_t FTags[256] = {};
    std::uint32_t FWhole = 0; // the generation whose values are all made
    T FValues[256] = {};
};

// A sample's millivolts as the text output writes them: thousandths, and the nearest double.
using TThousandthsCache = TCalibrationValues<std::int64_t, TextThousandths>;
using TMillivoltCache = TCalibrationValues<double, MillivoltValue>;

} // namespace tracetext
