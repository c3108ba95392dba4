#pragma once

#include "engine/calibration.h"
#include "engine/datarun.h"
#include "engine/lineformat.h"

#include <cstddef>
#include <cstdint>

namespace tracetext {

// Passes on to Sink only the data words numbered From <= i < To, counted from 0; the words
// before From are counted, never formatted. Done is set once the range is over, for the decoding
// to stop at.
template <class TSink> class TSampleRange {
public:
    TSampleRange(TSink& Sink, std::uint64_t From, std::uint64_t To)
        : Done(To <= From), FSink(Sink), FFrom(From), FTo(To) {}

    bool Done;

    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) {
        if (FAt >= FFrom && FAt < FTo) FSink.WriteDataLine(A, B, CalibrationA, CalibrationB);
        if (++FAt >= FTo) Done = true;
    }

    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) {
        std::size_t I = 0;
        if (FAt < FFrom) {
            const std::uint64_t Before = FFrom - FAt;
            I = DataRunLength(Words, Count < Before ? Count : static_cast<std::size_t>(Before));
            FAt += I;
            if (FAt < FFrom) return I; // a marker or the block's end came first
        }
        if (FAt >= FTo) {
            Done = true;
            return I;
        }
        const std::uint64_t Left = FTo - FAt;
        const std::size_t Room = Count - I < Left ? Count - I : static_cast<std::size_t>(Left);
        const std::size_t Written = FSink.WriteDataRun(Words + I, Room, CalibrationA, CalibrationB);
        FAt += Written;
        if (FAt >= FTo) Done = true;
        return I + Written;
    }

private:
    TSink& FSink;
    const std::uint64_t FFrom, FTo;
    std::uint64_t FAt = 0; // the number of the next data word
};

} // namespace tracetext
