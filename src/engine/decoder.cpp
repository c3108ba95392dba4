#include "engine/decoder.h"

namespace tracetext {

void BeginDecoding(TBufferedFile& Reader, TDecoderState& State) {
    State.Ok = true;
    State.Word = Reader.ReadWord(State.Ok);
    State.CalibrationA = ChannelCalibration{};
    State.CalibrationB = ChannelCalibration{};
}

namespace {

// Reads one control record to its end, whatever its length claims for the fixed-size types.
void DecodeRecord(TBufferedFile& Reader, bool& Ok, ChannelCalibration& CalibrationA,
                  ChannelCalibration& CalibrationB) {
    const std::uint16_t L = Reader.ReadWord(Ok);
    const std::uint16_t T = Reader.ReadWord(Ok);
    switch (T) {
    case RecordOffsetA:
    case RecordOffsetB: {
        Reader.ReadWord(Ok);
        const auto Offset = static_cast<std::int16_t>(Reader.ReadWord(Ok));
        Reader.ReadWord(Ok);
        (T == RecordOffsetA ? CalibrationA : CalibrationB).Offset = Offset;
        break;
    }
    case RecordScaleA:
    case RecordScaleB: {
        const std::uint32_t Lo = Reader.ReadWord(Ok);
        const std::uint32_t Hi = Reader.ReadWord(Ok);
        // S / 32 is exact in double precision for every 32-bit S.
        (T == RecordScaleA ? CalibrationA : CalibrationB).Scale = ((Hi << 16) | Lo) / 32.0;
        break;
    }
    default:
        // The skip goes on past the end of the data: each read then yields 0.
        for (int I = 3; I < L; ++I)
            Reader.ReadWord(Ok);
        break;
    }
}

} // namespace

void DecodeRecords(TBufferedFile& Reader, TDecoderState& State, TLineWriter& Writer,
                   const bool& StopRequested) {
    std::uint16_t& W = State.Word;
    bool& Ok = State.Ok;
    ChannelCalibration& CalibrationA = State.CalibrationA;
    ChannelCalibration& CalibrationB = State.CalibrationB;
    while (Ok) {
        if (IsDataWord(W)) {
            Writer.WriteDataLine(static_cast<std::uint8_t>(W), static_cast<std::uint8_t>(W >> 8),
                                 CalibrationA, CalibrationB);
            // The block's next data words at once: reading them from the block fires no event,
            // so no stop can come between them.
            std::size_t Count;
            const std::uint16_t* Rest = Reader.Remaining(Count);
            Reader.Skip(Writer.WriteDataRun(Rest, Count, CalibrationA, CalibrationB));
        } else {
            DecodeRecord(Reader, Ok, CalibrationA, CalibrationB);
        }
        W = Reader.ReadWord(Ok);
        if (StopRequested) Ok = false;
    }
}

void DecodeAll(TBufferedFile& Reader, TLineWriter& Writer, const bool& StopRequested) {
    TDecoderState State;
    BeginDecoding(Reader, State);
    DecodeRecords(Reader, State, Writer, StopRequested);
}

} // namespace tracetext
