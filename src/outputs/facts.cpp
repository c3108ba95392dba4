#include "outputs/facts.h"

#include "engine/datarun.h"
#include "engine/reducer.h"
#include "engine/samplerange.h"
#include "outputs/rows.h"
#include "outputs/text.h"

#include <optional>

namespace tracetext {

namespace {

// The samples' count, the extremes and the calibration changes, and the text's size as the text
// or rows module reckons it.
class TFactsSink {
public:
    TFactsSink(const TOutputSettings& Settings, TRecordingFacts& Facts)
        : FSettings(Settings), FFacts(Facts),
          FValues(~0ULL, true, Settings.FirstSample,
                  [this](const TRowReducer::TRow& R) { Extremes(R); }) {
        if (Settings.Reduce != 0)
            FRowsSize.emplace(Settings);
        else
            FTextSize.emplace(Settings);
    }

    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) {
        const std::uint16_t Word = static_cast<std::uint16_t>(A | (B << 8));
        WriteDataRun(&Word, 1, CalibrationA, CalibrationB);
    }

    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) {
        const std::size_t N = DataRunLength(Words, Count);
        if (N == 0) return 0;
        Changes(CalibrationA, CalibrationB);
        FValues.WriteDataRun(Words, N, CalibrationA, CalibrationB);
        if (FRowsSize)
            FRowsSize->WriteDataRun(Words, N, CalibrationA, CalibrationB);
        else
            FTextSize->WriteDataRun(Words, N, CalibrationA, CalibrationB);
        FFacts.Samples += N;
        return N;
    }

    void Finish() {
        FValues.Finish();
        if (FRowsSize) {
            FRowsSize->Finish();
            FFacts.TextBytes = FRowsSize->Bytes();
            FFacts.Parts = FRowsSize->Parts();
        } else {
            FTextSize->Finish();
            FFacts.TextBytes = FTextSize->Bytes();
            FFacts.Parts = FTextSize->Parts();
        }
    }

private:
    // Each channel's calibration against the one before, the defaults before the first sample.
    void Changes(const ChannelCalibration& CalibrationA, const ChannelCalibration& CalibrationB) {
        const ChannelCalibration* Calibrations[2] = {&CalibrationA, &CalibrationB};
        for (int C = 0; C < 2; ++C) {
            if (FSeen && SameCalibration(*Calibrations[C], FLast[C])) continue;
            if (!FSeen && SameCalibration(*Calibrations[C], ChannelCalibration{})) continue;
            TChannelFacts& F = FFacts.Channels[C];
            if (F.First.size() < 10)
                F.First.push_back({FSettings.FirstSample + FFacts.Samples, *Calibrations[C]});
            ++F.Changes;
        }
        FSeen = true;
        FLast[0] = CalibrationA;
        FLast[1] = CalibrationB;
    }

    void Extremes(const TRowReducer::TRow& R) {
        for (int C = 0; C < 2; ++C) {
            TChannelFacts& F = FFacts.Channels[C];
            F.MinThousandths = R.Min[C];
            F.MaxThousandths = R.Max[C];
            F.MinSample = R.RawMin[C];
            F.MaxSample = R.RawMax[C];
        }
    }

    const TOutputSettings& FSettings;
    TRecordingFacts& FFacts;
    TRowReducer FValues; // one row of all samples: the extremes
    std::optional<TTextSize> FTextSize;
    std::optional<TRowsSize> FRowsSize;
    bool FSeen = false;
    ChannelCalibration FLast[2];
};

// Counts the data words and writes nothing.
struct TNoSink {
    void WriteDataLine(std::uint8_t, std::uint8_t, const ChannelCalibration&,
                       const ChannelCalibration&) {}
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration&, const ChannelCalibration&) {
        return DataRunLength(Words, Count);
    }
};

// Decodes Samples data words (or to the end) into Sink; false when the data ended first.
template <class TSink>
bool DecodeSamples(TBufferedFile& Reader, TDecoderState& State, TSink& Sink,
                   std::uint64_t Samples) {
    if (State.Stopped) {
        State.Ok = true;
        State.Stopped = false;
    }
    if (!State.Ok) return false;
    TSampleRange<TSink> Range(Sink, 0, Samples);
    if (Samples == 0) return true;
    DecodeRecords(Reader, State, Range, Range.Done);
    return State.Stopped;
}

TRecordCounts Less(const TRecordCounts& A, const TRecordCounts& B) {
    return {A.OffsetA - B.OffsetA, A.OffsetB - B.OffsetB, A.ScaleA - B.ScaleA,
            A.ScaleB - B.ScaleB,   A.Skipped - B.Skipped, A.CutShort - B.CutShort};
}

} // namespace

TRecordingFacts GatherFacts(TBufferedFile& Reader, const TOutputSettings& Settings,
                            std::uint64_t To) {
    TRecordingFacts Facts;
    TFactsSink Sink(Settings, Facts);
    TDecoderState State;
    BeginDecoding(Reader, State);
    // Before the range, the range, and after it: the records of the range alone are counted,
    // the bytes of the whole input.
    TNoSink None;
    const std::uint64_t From = Settings.FirstSample;
    DecodeSamples(Reader, State, None, From);
    const TRecordCounts Before = State.Records;
    DecodeSamples(Reader, State, Sink, To - From);
    Sink.Finish();
    // The records after the range's last sample are the range's when no sample follows them.
    const TRecordCounts Through = State.Records;
    const bool SampleFollows = DecodeSamples(Reader, State, None, 1);
    Facts.Records = Less(SampleFollows ? Through : State.Records, Before);
    DecodeSamples(Reader, State, None, ~std::uint64_t{0});
    Facts.Bytes = Reader.BytesRead();
    return Facts;
}

} // namespace tracetext
