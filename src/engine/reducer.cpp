/*
 * Folds sample words into each channel's extremes per row. WriteDataRun scans the low byte (A) and
 * high byte (B) of each word, in chunks that stop at row ends, and keeps the raw extremes in FLow
 * and FHigh. Fold turns these into values when the calibration changes or a row ends, and EndRow
 * passes the row on.
 */
#include "engine/reducer.h"

#include "engine/datarun.h"
#include "engine/numbertext.h"

#include <algorithm>
#include <cstring>

namespace tracetext {

namespace {

// Min starts at this and Max at its negation, so the first value replaces both.
constexpr std::int64_t None = INT64_MAX;

} // namespace

// A Rows of 0 is taken as 1, so every chunk in WriteDataRun has room in its row.
TRowReducer::TRowReducer(std::uint64_t Rows, bool Millivolts, std::uint64_t First, TOnRow OnRow)
    : FRows(Rows == 0 ? 1 : Rows), FMillivolts(Millivolts), FOnRow(std::move(OnRow)) {
    FRow.First = First;
    for (int C = 0; C < 2; ++C) {
        FRow.Min[C] = None;
        FRow.Max[C] = -None;
        FRow.RawMin[C] = 256;
        FRow.RawMax[C] = -1;
    }
}

void TRowReducer::Fold() {
    for (int C = 0; C < 2; ++C) {
        // FHigh below 0 means this channel has no sample since the last fold.
        if (FHigh[C] < 0) continue;
        const std::int64_t Low = FMillivolts ? TextThousandths(FLow[C], FCalibration[C]) : FLow[C];
        const std::int64_t High =
            FMillivolts ? TextThousandths(FHigh[C], FCalibration[C]) : FHigh[C];
        FRow.Min[C] = std::min(FRow.Min[C], Low);
        FRow.Max[C] = std::max(FRow.Max[C], High);
        FRow.RawMin[C] = std::min(FRow.RawMin[C], FLow[C]);
        FRow.RawMax[C] = std::max(FRow.RawMax[C], FHigh[C]);
        FLow[C] = 256;
        FHigh[C] = -1;
    }
}

void TRowReducer::EndRow() {
    Fold();
    FOnRow(FRow);
    FRow.First += FRow.Count;
    FRow.Count = 0;
    for (int C = 0; C < 2; ++C) {
        FRow.Min[C] = None;
        FRow.Max[C] = -None;
        FRow.RawMin[C] = 256;
        FRow.RawMax[C] = -1;
    }
}

std::size_t TRowReducer::WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                                      const ChannelCalibration& CalibrationA,
                                      const ChannelCalibration& CalibrationB) {
    // The pending extremes are folded under the old calibration before it is replaced, since their
    // values depend on it.
    if (!SameCalibration(CalibrationA, FCalibration[0]) ||
        !SameCalibration(CalibrationB, FCalibration[1])) {
        Fold();
        FCalibration[0] = CalibrationA;
        FCalibration[1] = CalibrationB;
    }
    const std::size_t Run = DataRunLength(Words, Count);
    std::size_t I = 0;
    while (I < Run) {
        // Up to the row's end, or the run's: a loop of known length, which the compiler widens.
        const std::uint64_t Left = FRows - FRow.Count;
        // Example: with FRows 100, a row holding 90 and a run of 25 from I 0, End is 10; the row
        // closes, and the other 15 words start the next row.
        const std::size_t End = Run - I < Left ? Run : I + static_cast<std::size_t>(Left);
        std::uint8_t LowA = 255, HighA = 0, LowB = 255, HighB = 0;
        for (std::size_t W = I; W < End; ++W) {
            const auto A = static_cast<std::uint8_t>(Words[W]);
            const auto B = static_cast<std::uint8_t>(Words[W] >> 8);
            LowA = A < LowA ? A : LowA;
            HighA = A > HighA ? A : HighA;
            LowB = B < LowB ? B : LowB;
            HighB = B > HighB ? B : HighB;
        }
        FLow[0] = std::min<int>(FLow[0], LowA);
        FHigh[0] = std::max<int>(FHigh[0], HighA);
        FLow[1] = std::min<int>(FLow[1], LowB);
        FHigh[1] = std::max<int>(FHigh[1], HighB);
        FRow.Count += End - I;
        I = End;
        if (FRow.Count == FRows) EndRow();
    }
    return I;
}

void TRowReducer::Finish() {
    // A row left empty by the last EndRow is not passed on.
    if (FRow.Count > 0) EndRow();
}

} // namespace tracetext
