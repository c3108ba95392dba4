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

// The control records a run has met, by kind.
struct TRecordCounts {
    std::uint64_t OffsetA = 0, OffsetB = 0, ScaleA = 0, ScaleB = 0;
    std::uint64_t Skipped = 0;  // of any other type, skipped by their length
    std::uint64_t CutShort = 0; // 1 when the data ended inside a record
};

// Where a run stands between two calls: the word read but not yet decoded, whether words remain,
// the calibration each channel has reached, and the records met so far.
struct TDecoderState {
    std::uint16_t Word = 0;
    bool Ok = true;
    ChannelCalibration CalibrationA;
    ChannelCalibration CalibrationB;
    TRecordCounts Records;
    // Whether a stop, not the data's end, ended the last call: Word is then still to decode.
    bool Stopped = false;
};

// The state a run starts from: Ok set, the first word read, both calibrations at their defaults.
void BeginDecoding(TBufferedFile& Reader, TDecoderState& State);

// Reads one control record, whose first word was just read, to its end, applies it and counts it.
void DecodeRecord(TBufferedFile& Reader, TDecoderState& State);

// Decodes data words and control records until the data ends or StopRequested is seen (a later
// call goes on from there once Ok and Stopped are reset). Each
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
            DecodeRecord(Reader, State);
        }
        W = Reader.ReadWord(Ok);
        if (StopRequested && Ok) {
            Ok = false;
            State.Stopped = true;
        }
    }
}

extern template void DecodeRecords<TLineWriter>(TBufferedFile&, TDecoderState&, TLineWriter&,
                                                const bool&);

// A whole run's decoding: the starting state, then DecodeRecords until the end or a stop.
void DecodeAll(TBufferedFile& Reader, TLineWriter& Writer, const bool& StopRequested);

} // namespace tracetext
