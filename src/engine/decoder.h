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

// Reads one control record, whose first word was just read, to its end and applies it.
void DecodeRecord(TBufferedFile& Reader, bool& Ok, ChannelCalibration& CalibrationA,
                  ChannelCalibration& CalibrationB);

// Decodes data words and control records until the data ends or StopRequested is seen. Each
// data word goes to the sink: a TLineWriter, or any output with the same two calls,
// WriteDataLine and WriteDataRun.
template <class TSink>
void DecodeRecords(TBufferedFile& Reader, TDecoderState& State, TSink& Sink,
                   const bool& StopRequested) {
    std::uint16_t& W = State.Word;
    bool& Ok = State.Ok;
    ChannelCalibration& CalibrationA = State.CalibrationA;
    ChannelCalibration& CalibrationB = State.CalibrationB;
    while (Ok) {
        if (IsDataWord(W)) {
            Sink.WriteDataLine(static_cast<std::uint8_t>(W), static_cast<std::uint8_t>(W >> 8),
                               CalibrationA, CalibrationB);
            // The block's next data words at once: reading them from the block fires no event,
            // so no stop can come between them.
            std::size_t Count;
            const std::uint16_t* Rest = Reader.Remaining(Count);
            Reader.Skip(Sink.WriteDataRun(Rest, Count, CalibrationA, CalibrationB));
        } else {
            DecodeRecord(Reader, Ok, CalibrationA, CalibrationB);
        }
        W = Reader.ReadWord(Ok);
        if (StopRequested) Ok = false;
    }
}

extern template void DecodeRecords<TLineWriter>(TBufferedFile&, TDecoderState&, TLineWriter&,
                                                const bool&);

// A whole run's decoding: the starting state, then DecodeRecords until the end or a stop.
void DecodeAll(TBufferedFile& Reader, TLineWriter& Writer, const bool& StopRequested);

} // namespace tracetext
