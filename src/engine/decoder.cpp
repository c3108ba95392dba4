/*
 * Starts a run's state and decodes one control record. After its marker word come a length word
 * counting the record's words from the marker on, a type word and the payload. Offset and scale
 * types set a channel's calibration, and any other type is skipped.
 */
#include "engine/decoder.h"

namespace tracetext {

void BeginDecoding(TBufferedFile& Reader, TDecoderState& State) {
    State.Ok = true;
    State.Word = Reader.ReadWord(State.Ok);
    State.CalibrationA = ChannelCalibration{};
    State.CalibrationB = ChannelCalibration{};
}

// Whatever its length claims for the fixed-size types.
void DecodeRecord(TBufferedFile& Reader, TDecoderState& State) {
    bool& Ok = State.Ok;
    const std::uint16_t L = Reader.ReadWord(Ok);
    const std::uint16_t T = Reader.ReadWord(Ok);
    TRecordCounts& Counts = State.Records;
    switch (T) {
    case RecordOffsetA:
    case RecordOffsetB: {
        Reader.ReadWord(Ok);
        const auto Offset = static_cast<std::int16_t>(Reader.ReadWord(Ok));
        Reader.ReadWord(Ok);
        (T == RecordOffsetA ? State.CalibrationA : State.CalibrationB).Offset = Offset;
        ++(T == RecordOffsetA ? Counts.OffsetA : Counts.OffsetB);
        break;
    }
    case RecordScaleA:
    case RecordScaleB: {
        const std::uint32_t Lo = Reader.ReadWord(Ok);
        const std::uint32_t Hi = Reader.ReadWord(Ok);
        // S / 32 is exact in double precision for every 32-bit S.
        (T == RecordScaleA ? State.CalibrationA : State.CalibrationB).Scale =
            ((Hi << 16) | Lo) / 32.0;
        ++(T == RecordScaleA ? Counts.ScaleA : Counts.ScaleB);
        break;
    }
    default:
        // The skip goes on past the end of the data: each read then yields 0.
        for (int I = 3; I < L; ++I)
            Reader.ReadWord(Ok);
        ++Counts.Skipped;
        break;
    }
    // Ok stays false, so DecodeRecords ends after this record.
    if (!Ok) Counts.CutShort = 1;
}

template void DecodeRecords<TLineWriter>(TBufferedFile&, TDecoderState&, TLineWriter&, const bool&);

void DecodeAll(TBufferedFile& Reader, TLineWriter& Writer, const bool& StopRequested) {
    TDecoderState State;
    BeginDecoding(Reader, State);
    DecodeRecords(Reader, State, Writer, StopRequested);
}

} // namespace tracetext
