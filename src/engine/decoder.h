#pragma once

#include "engine/calibration.h"
#include "engine/reader.h"
#include "engine/writer.h"

#include <cstdint>

namespace tracetext {

// Control record types the decoder acts on; any other type is skipped by its length.
enum : std::uint16_t {
    RecordOffsetA = 2,
    RecordOffsetB = 3,
    RecordScaleA = 11,
    RecordScaleB = 12,
};

// Where a run stands between two calls: the word read but not yet decoded, whether words remain,
// and the calibration each channel has reached.
struct TDecoderState {
    std::uint16_t Word = 0;
    bool Ok = true;
    ChannelCalibration CalibrationA;
    ChannelCalibration CalibrationB;
};

// The state a run starts from: Ok set, the first word read, both calibrations at their defaults.
void BeginDecoding(TBufferedFile& Reader, TDecoderState& State);

// Decodes data words and control records until the data ends or StopRequested is seen.
void DecodeRecords(TBufferedFile& Reader, TDecoderState& State, TLineWriter& Writer,
                   const bool& StopRequested);

// A whole run's decoding: the starting state, then DecodeRecords until the end or a stop.
void DecodeAll(TBufferedFile& Reader, TLineWriter& Writer, const bool& StopRequested);

} // namespace tracetext
