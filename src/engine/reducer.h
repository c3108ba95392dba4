#pragma once

#include "engine/calibration.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tracetext {

// The smallest and the largest value of each channel over rows of Rows samples each (the last row
// may hold fewer), every sample in the calibration in force at it: raw samples, or thousandths of
// a millivolt as the text output rounds them. The same calls as TLineWriter's feed it.
class TRowReducer {
public:
    // A, then B: smallest, largest.
    struct TRow {
        std::uint64_t First = 0; // the number of the row's first sample
        std::uint64_t Count = 0;
        std::int64_t Min[2] = {}, Max[2] = {};
        int RawMin[2] = {}, RawMax[2] = {}; // the raw samples' extremes, in either case
    };
    using TOnRow = std::function<void(const TRow&)>;

    // First: the number of the first sample fed.
    TRowReducer(std::uint64_t Rows, bool Millivolts, std::uint64_t First, TOnRow OnRow);

    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) {
        const std::uint16_t Word = static_cast<std::uint16_t>(A | (B << 8));
        WriteDataRun(&Word, 1, CalibrationA, CalibrationB);
    }
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB);
    // Hands on the last row, if it holds any sample.
    void Finish();

private:
    // Takes the samples since the last calibration change into the row.
    void Fold();
    void EndRow();

    const std::uint64_t FRows;
    const bool FMillivolts;
    const TOnRow FOnRow;
    TRow FRow;
    // The samples under one calibration: raw extremes, turned into values when it ends; a
    // value only grows with the sample, so the extremes' values are the values' extremes.
    int FLow[2] = {256, 256}, FHigh[2] = {-1, -1};
    ChannelCalibration FCalibration[2] = {{0, -1.0}, {0, -1.0}};
};

} // namespace tracetext
