#include "cli/info.h"

#include "cli/console.h"
#include "cli/partnames.h"
#include "cli/picture.h"
#include "engine/datarun.h"
#include "engine/header.h"
#include "engine/lineformat.h"
#include "engine/numbertext.h"
#include "engine/reducer.h"
#include "engine/samplerange.h"
#include "textcode/utf8.h"

#include <cstring>

namespace tracetext {

namespace {

std::size_t TextLength(std::int64_t Thousandths) {
    char Text[MillivoltTextRoom];
    return static_cast<std::size_t>(PutMillivoltText(Text, Thousandths, '.') - Text);
}

std::size_t DigitCount(std::uint64_t V) {
    std::size_t N = 1;
    for (; V >= 10; V /= 10)
        ++N;
    return N;
}

// The digits the numbers From <= i < To take together.
std::uint64_t DigitsBetween(std::uint64_t From, std::uint64_t To) {
    std::uint64_t Sum = 0, Power = 1;
    for (std::size_t D = 1; D <= 20 && From < To; ++D) {
        const std::uint64_t Next = D == 20 ? ~0ULL : Power * 10;
        if (From < Next) {
            const std::uint64_t End = To < Next ? To : Next;
            Sum += (End - From) * D;
            From = End;
        }
        Power = Next;
    }
    return Sum;
}

// Everything but the lines' own columns: the samples' count, the records, the extremes, the
// calibration changes and the text's size.
class TFactsSink {
public:
    TFactsSink(const TOptions& Options, TRecordingFacts& Facts)
        : FOptions(Options), FFacts(Facts),
          FFormat(LineFormatOf(MakeExportMode(Options.DataFormat, Options.ExportSource))),
          FValues(~0ULL, true, Options.From, [this](const TRowReducer::TRow& R) { Extremes(R); }),
          FRows(Options.Reduce != 0 ? Options.Reduce : 1, InMillivolts(FFormat), Options.From,
                [this](const TRowReducer::TRow& R) { RowBytes(R); }) {
        for (int L = 0; L < 256; ++L)
            FSampleLength[L] = static_cast<std::uint8_t>(DigitCount(static_cast<unsigned>(L)));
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
        const ChannelCalibration* Calibrations[2] = {&CalibrationA, &CalibrationB};
        for (int C = 0; C < 2; ++C) {
            if (FSeen && SameCalibration(*Calibrations[C], FLast[C])) continue;
            if (!FSeen && SameCalibration(*Calibrations[C], ChannelCalibration{})) continue;
            TChannelFacts& F = FFacts.Channels[C];
            if (F.First.size() < 10)
                F.First.push_back({FOptions.From + FFacts.Samples, *Calibrations[C]});
            ++F.Changes;
        }
        FSeen = true;
        FLast[0] = CalibrationA;
        FLast[1] = CalibrationB;
        FValues.WriteDataRun(Words, N, CalibrationA, CalibrationB);
        if (FOptions.Reduce != 0)
            FRows.WriteDataRun(Words, N, CalibrationA, CalibrationB);
        else
            LineBytes(Words, N, CalibrationA, CalibrationB);
        FFacts.Samples += N;
        return N;
    }

    void Finish() {
        FValues.Finish();
        FRows.Finish();
        const std::uint64_t Lines = FOptions.Reduce != 0 ? FRowCount : FFacts.Samples;
        if (FOptions.Reduce == 0) {
            // The columns every line has: index, time, separators, CR LF.
            const std::uint64_t From = FOptions.From, To = FOptions.From + FFacts.Samples;
            if (FOptions.Index) FFacts.TextBytes += DigitsBetween(From, To) + Lines;
            if (FOptions.Rate) FFacts.TextBytes += FOptions.Rate->TextBytes(From, To) + Lines;
            FFacts.TextBytes += Lines * (2 + (WritesA(FFormat) && WritesB(FFormat) ? 1 : 0));
        }
        const std::string Header =
            FOptions.Header ? HeaderLine(FFormat, FOptions.Index, FOptions.Rate.has_value(),
                                         FOptions.ColumnSeparator, FOptions.Reduce != 0)
                            : std::string();
        FFacts.Parts = TPartNames::PartsOf(Lines, FOptions.Split, !Header.empty());
        FFacts.TextBytes += FFacts.Parts * Header.size();
    }

private:
    void Extremes(const TRowReducer::TRow& R) {
        for (int C = 0; C < 2; ++C) {
            TChannelFacts& F = FFacts.Channels[C];
            F.MinThousandths = R.Min[C];
            F.MaxThousandths = R.Max[C];
            F.MinSample = R.RawMin[C];
            F.MaxSample = R.RawMax[C];
        }
    }

    // The bytes of the lines' own columns.
    void LineBytes(const std::uint16_t* Words, std::size_t N,
                   const ChannelCalibration& CalibrationA, const ChannelCalibration& CalibrationB) {
        const bool A = WritesA(FFormat), B = WritesB(FFormat);
        if (!InMillivolts(FFormat)) {
            std::uint64_t Sum = 0;
            for (std::size_t I = 0; I < N; ++I)
                Sum += (A ? FSampleLength[Words[I] & 0xFF] : 0) +
                       (B ? FSampleLength[Words[I] >> 8] : 0);
            FFacts.TextBytes += Sum;
            return;
        }
        if (A) Lengths(0, CalibrationA);
        if (B) Lengths(1, CalibrationB);
        std::uint64_t Sum = 0;
        for (std::size_t I = 0; I < N; ++I)
            Sum += (A ? FLength[0][Words[I] & 0xFF] : 0) + (B ? FLength[1][Words[I] >> 8] : 0);
        FFacts.TextBytes += Sum;
    }

    // The millivolt texts' lengths of a channel under its calibration.
    void Lengths(int C, const ChannelCalibration& Calibration) {
        if (FLengthsMade[C] && SameCalibration(Calibration, FLengthsOf[C])) return;
        for (int S = 0; S < 256; ++S)
            FLength[C][S] = static_cast<std::uint8_t>(TextLength(TextThousandths(S, Calibration)));
        FLengthsOf[C] = Calibration;
        FLengthsMade[C] = true;
    }

    void RowBytes(const TRowReducer::TRow& R) {
        ++FRowCount;
        std::uint64_t Bytes = 2;
        if (FOptions.Index) Bytes += DigitCount(R.First) + 1;
        if (FOptions.Rate) Bytes += FOptions.Rate->TextBytes(R.First, R.First + 1) + 1;
        bool First = true;
        for (int C = 0; C < 2; ++C) {
            if (C == 0 ? !WritesA(FFormat) : !WritesB(FFormat)) continue;
            for (const std::int64_t V : {R.Min[C], R.Max[C]}) {
                Bytes += (First ? 0 : 1) + (InMillivolts(FFormat)
                                                ? TextLength(V)
                                                : DigitCount(static_cast<std::uint64_t>(V)));
                First = false;
            }
        }
        FFacts.TextBytes += Bytes;
    }

    const TOptions& FOptions;
    TRecordingFacts& FFacts;
    const TLineFormat FFormat;
    TRowReducer FValues, FRows;
    std::uint64_t FRowCount = 0;
    bool FSeen = false;
    ChannelCalibration FLast[2];
    std::uint8_t FSampleLength[256];
    std::uint8_t FLength[2][256] = {};
    ChannelCalibration FLengthsOf[2];
    bool FLengthsMade[2] = {false, false};
};

std::string Millivolts(std::int64_t Thousandths, char Separator) {
    char Text[MillivoltTextRoom];
    return std::string(Text, PutMillivoltText(Text, Thousandths, Separator));
}

// A scale exactly: every scale a record sets is K / 32 mV, at most five decimals.
std::string ScaleText(double Scale, char Separator) {
    const std::int64_t Quarters = StepInQuarterThousandths(Scale);
    if (Quarters < 0) return Millivolts(MillivoltThousandths(129, {128, Scale}), Separator);
    // K x 3125 hundred-thousandths of a millivolt.
    const std::int64_t Units = Quarters * 25;
    std::string Fraction = std::to_string(100000 + Units % 100000).substr(1);
    while (!Fraction.empty() && Fraction.back() == '0')
        Fraction.pop_back();
    return std::to_string(Units / 100000) + (Fraction.empty() ? "" : Separator + Fraction);
}

// A JSON string of S: what is not well-formed UTF-8 becomes U+FFFD, control characters escapes.
std::string JsonString(const std::string& S) {
    std::string J = "\"";
    for (std::size_t Pos = 0; Pos < S.size();) {
        const std::size_t Start = Pos;
        const char32_t C = NextUtf8(S, Pos);
        if (C == '"' || C == '\\') {
            J += '\\';
            J += static_cast<char>(C);
        } else if (C < 0x20 || (C >= 0x7F && C <= 0x9F)) {
            // DEL and C1 too: JSON allows them raw, but a terminal acts on them.
            char Escape[8];
            std::snprintf(Escape, sizeof Escape, "\\u%04x", static_cast<unsigned>(C));
            J += Escape;
        } else if (C == NotUtf8) {
            J += ReplacementUtf8;
        } else {
            J.append(S, Start, Pos - Start);
        }
    }
    return J + "\"";
}

// The bytes of S as lowercase hexadecimal, two digits a byte.
std::string HexBytes(const std::string& S) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string H;
    H.reserve(2 * S.size());
    for (const char C : S) {
        const auto U = static_cast<unsigned char>(C);
        H += Digits[U >> 4];
        H += Digits[U & 0xF];
    }
    return H;
}

} // namespace

namespace {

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

TRecordingFacts GatherFacts(TBufferedFile& Reader, const TOptions& Options) {
    TRecordingFacts Facts;
    TFactsSink Sink(Options, Facts);
    TDecoderState State;
    BeginDecoding(Reader, State);
    // Before the range, the range, and after it: the records of the range alone are counted,
    // the bytes of the whole input.
    TNoSink None;
    DecodeSamples(Reader, State, None, Options.From);
    const TRecordCounts Before = State.Records;
    DecodeSamples(Reader, State, Sink, Options.To - Options.From);
    Sink.Finish();
    // The records after the range's last sample are the range's when no sample follows them.
    const TRecordCounts Through = State.Records;
    const bool SampleFollows = DecodeSamples(Reader, State, None, 1);
    Facts.Records = Less(SampleFollows ? Through : State.Records, Before);
    DecodeSamples(Reader, State, None, NoEnd);
    Facts.Bytes = Reader.BytesRead();
    return Facts;
}

namespace {

std::string Number(std::uint64_t V) {
    return std::to_string(V);
}

// "1 part", "2 parts", "0 parts".
std::string Counted(std::uint64_t V, const char* One, const char* Many) {
    return Number(V) + " " + (V == 1 ? One : Many);
}

std::string CalibrationText(const ChannelCalibration& C, char Separator) {
    return "offset " + std::to_string(C.Offset) + ", scale " + ScaleText(C.Scale, Separator) +
           " mV per step";
}

} // namespace

std::string FactsText(const std::string& Name, const TRecordingFacts& Facts,
                      const TOptions& Options) {
    const char Separator = Options.DecimalSeparator;
    const TRecordCounts& R = Facts.Records;
    std::string T = WholeLineText(Name) + "\n";
    T += "  bytes: " + Number(Facts.Bytes) + " (" + Counted(Facts.Bytes / 2, "word", "words") +
         (Facts.Bytes % 2 != 0 ? ", and an odd last byte" : "") + ")\n";
    T += "  samples: " + Number(Facts.Samples) + "\n";
    T += "  records: zero offset A " + Number(R.OffsetA) + ", zero offset B " + Number(R.OffsetB) +
         ", scale A " + Number(R.ScaleA) + ", scale B " + Number(R.ScaleB) + ", skipped " +
         Number(R.Skipped) + ", cut short " + Number(R.CutShort) + "\n";
    for (int C = 0; C < 2; ++C) {
        const TChannelFacts& F = Facts.Channels[C];
        const std::string Channel = C == 0 ? "A" : "B";
        T += "  channel " + Channel + ": " +
             Counted(F.Changes, "calibration change", "calibration changes") + "\n";
        for (const auto& Change : F.First)
            T += "    from sample " + Number(Change.Sample) + ": " +
                 CalibrationText(Change.Calibration, Separator) + "\n";
        if (F.Changes > F.First.size())
            T += "    ... and " + Number(F.Changes - F.First.size()) + " more\n";
        if (F.MinSample)
            T += "    samples " + std::to_string(*F.MinSample) + " to " +
                 std::to_string(*F.MaxSample) + ", mV " + Millivolts(*F.MinThousandths, Separator) +
                 " to " + Millivolts(*F.MaxThousandths, Separator) + "\n";
        else
            T += "    samples none, mV none\n";
    }
    // As the picture's title says it.
    if (Options.Rate)
        T += "  duration: " + DurationText(*Options.Rate, Facts.Samples, Separator) + "\n";
    T += "  text bytes: " + Number(Facts.TextBytes);
    if (Options.Split != 0) T += " in " + Counted(Facts.Parts, "part", "parts");
    return T + "\n";
}

std::string FactsJson(const std::string& Name, const TRecordingFacts& Facts,
                      const TOptions& Options) {
    const TRecordCounts& R = Facts.Records;
    auto Optional = [](const auto& V, auto Text) { return V ? Text(*V) : std::string("null"); };
    std::string J = "{\"file\": " + JsonString(Name) + ", \"file_bytes\": \"" + HexBytes(Name) +
                    "\", \"bytes\": " + Number(Facts.Bytes) +
                    ", \"words\": " + Number(Facts.Bytes / 2) +
                    ", \"odd_byte\": " + (Facts.Bytes % 2 != 0 ? "true" : "false") +
                    ", \"samples\": " + Number(Facts.Samples) +
                    ", \"records\": {\"offset_a\": " + Number(R.OffsetA) +
                    ", \"offset_b\": " + Number(R.OffsetB) + ", \"scale_a\": " + Number(R.ScaleA) +
                    ", \"scale_b\": " + Number(R.ScaleB) + ", \"skipped\": " + Number(R.Skipped) +
                    ", \"cut_short\": " + Number(R.CutShort) + "}";
    for (int C = 0; C < 2; ++C) {
        const TChannelFacts& F = Facts.Channels[C];
        J += std::string(", \"") + (C == 0 ? "a" : "b") + "\": {\"changes\": " + Number(F.Changes) +
             ", \"first_changes\": [";
        for (std::size_t I = 0; I < F.First.size(); ++I)
            J += std::string(I != 0 ? ", " : "") + "{\"sample\": " + Number(F.First[I].Sample) +
                 ", \"offset\": " + std::to_string(F.First[I].Calibration.Offset) +
                 ", \"scale_mv\": " + ScaleText(F.First[I].Calibration.Scale, '.') + "}";
        // Numbers whatever -d says: a script reads the same facts on every machine.
        auto Mv = [](std::int64_t V) { return Millivolts(V, '.'); };
        J +=
            "], \"min_sample\": " + Optional(F.MinSample, [](int V) { return std::to_string(V); }) +
            ", \"max_sample\": " + Optional(F.MaxSample, [](int V) { return std::to_string(V); }) +
            ", \"min_mv\": " + Optional(F.MinThousandths, Mv) +
            ", \"max_mv\": " + Optional(F.MaxThousandths, Mv) + "}";
    }
    if (Options.Rate) J += ", \"duration_s\": " + DurationSeconds(*Options.Rate, Facts.Samples);
    J += ", \"text_bytes\": " + Number(Facts.TextBytes);
    if (Options.Split != 0) J += ", \"parts\": " + Number(Facts.Parts);
    return J + "}\n";
}

} // namespace tracetext
