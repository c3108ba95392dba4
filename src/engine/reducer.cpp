#include "engine/reducer.h"

#include "engine/lineformat.h"
#include "engine/numbertext.h"

#include <algorithm>
#include <cstring>

namespace tracetext {

namespace {

bool Same(const ChannelCalibration& A, const ChannelCalibration& B) {
    return A.Offset == B.Offset && std::memcmp(&A.Scale, &B.Scale, sizeof A.Scale) == 0;
}

constexpr std::int64_t None = INT64_MAX;

} // namespace

TRowReducer::TRowReducer(std::uint64_t Rows, bool Millivolts, std::uint64_t First, TOnRow OnRow)
    : FRows(Rows == 0 ? 1 : Rows), FMillivolts(Millivolts), FOnRow(std::move(OnRow)) {
    FRow.First = First;
    for (int C = 0; C < 2; ++C) {
        FRow.Min[C] = None;
        FRow.Max[C] = -None;
    }
}

void TRowReducer::Fold() {
    for (int C = 0; C < 2; ++C) {
        if (FHigh[C] < 0) continue;
        const std::int64_t Low =
            FMillivolts ? TextThousandths(FLow[C], FCalibration[C]) : FLow[C];
        const std::int64_t High =
            FMillivolts ? TextThousandths(FHigh[C], FCalibration[C]) : FHigh[C];
        FRow.Min[C] = std::min(FRow.Min[C], Low);
        FRow.Max[C] = std::max(FRow.Max[C], High);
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
    }
}

std::size_t TRowReducer::WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                                      const ChannelCalibration& CalibrationA,
                                      const ChannelCalibration& CalibrationB) {
    if (!Same(CalibrationA, FCalibration[0]) || !Same(CalibrationB, FCalibration[1])) {
        Fold();
        FCalibration[0] = CalibrationA;
        FCalibration[1] = CalibrationB;
    }
    std::size_t I = 0;
    while (I < Count && IsDataWord(Words[I])) {
        // Up to the row's end, or the run's.
        const std::uint64_t Left = FRows - FRow.Count;
        std::size_t End = I;
        int LowA = FLow[0], HighA = FHigh[0], LowB = FLow[1], HighB = FHigh[1];
        for (; End < Count && End - I < Left && IsDataWord(Words[End]); ++End) {
            const int A = Words[End] & 0xFF, B = Words[End] >> 8;
            LowA = std::min(LowA, A);
            HighA = std::max(HighA, A);
            LowB = std::min(LowB, B);
            HighB = std::max(HighB, B);
        }
        FLow[0] = LowA;
        FHigh[0] = HighA;
        FLow[1] = LowB;
        FHigh[1] = HighB;
        FRow.Count += End - I;
        I = End;
        if (FRow.Count == FRows) EndRow();
    }
    return I;
}

void TRowReducer::Finish() {
    if (FRow.Count > 0) EndRow();
}

} // namespace tracetext
