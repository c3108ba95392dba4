#include "engine/writer.h"

#include "engine/header.h"

#include "errors/errors.h"
#include "files/fileapi.h"

#include <cassert>
#include <cstring>

namespace tracetext {

namespace {

// The text of every sample, padded to four bytes so that one fixed-size copy places it, and the
// same followed by CR LF, padded to eight bytes.
struct TSampleTexts {
    static_assert(MaxSampleText <= 4 && 1 + MaxSampleText + 2 <= 8);
    char Text[256][4];
    std::uint64_t Last[256];
    std::uint8_t Length[256];
    TSampleTexts() {
        for (int S = 0; S < 256; ++S) {
            char Room[SampleTextRoom + 2];
            char* End = PutSampleText(Room, static_cast<std::uint8_t>(S));
            Length[S] = static_cast<std::uint8_t>(End - Room);
            std::memcpy(Text[S], Room, sizeof Text[S]);
            std::memcpy(End, "\r\n", 2);
            std::memcpy(&Last[S], Room, sizeof Last[S]);
        }
    }
};
const TSampleTexts SampleTexts;

// A sample's text from the table made once, in one four-byte move; PutSampleText makes it.
inline char* CopySampleText(char* P, std::uint8_t Sample) {
    std::memcpy(P, SampleTexts.Text[Sample], 4);
    return P + SampleTexts.Length[Sample];
}

// The last text of a line and the CR LF that ends it, with the byte Ahead before them when
// WithAhead, in one eight-byte store.
template <bool WithAhead>
inline char* CopyLastSampleText(char* P, std::uint8_t Sample, char Ahead) {
    std::uint64_t Text = SampleTexts.Last[Sample];
    if constexpr (WithAhead) Text = Text << 8 | static_cast<std::uint8_t>(Ahead);
    std::memcpy(P, &Text, 8);
    return P + SampleTexts.Length[Sample] + (WithAhead ? 3 : 2);
}

// The line of one data word, CR LF included, in Format; its texts must be made. The last text
// brings the CR LF along, and a samples line's separator goes in the same store.
template <TLineFormat Format, class TView>
inline char* PutLine(char* P, std::uint8_t A, std::uint8_t B, const TView& TextsA,
                     const TView& TextsB, char Separator) {
    if constexpr (Format == TLineFormat::None) {
        return P; // a format that writes no line
    } else if constexpr (WritesA(Format) && WritesB(Format)) {
        if constexpr (InMillivolts(Format)) {
            P = TextsA.Put(P, A);
            *P++ = Separator;
            return TextsB.PutLast(P, B);
        } else {
            return CopyLastSampleText<true>(CopySampleText(P, A), B, Separator);
        }
    } else {
        const std::uint8_t Sample = WritesA(Format) ? A : B;
        if constexpr (InMillivolts(Format))
            return (WritesA(Format) ? TextsA : TextsB).PutLast(P, Sample);
        else
            return CopyLastSampleText<false>(P, Sample, 0);
    }
}

} // namespace

TLineWriter::TLineWriter(std::size_t BlockSize)
    : FOutput(BlockSize), FTexts(new TMillivoltTexts[2]) {}

void TLineWriter::PrepareCaches(const ChannelCalibration& CalibrationA,
                                const ChannelCalibration& CalibrationB) {
    const TLineFormat Format = LineFormatOf(FExportMode);
    if (InMillivolts(Format) && WritesA(Format)) FTexts[0].Prepare(CalibrationA, FLines.Decimal());
    if (InMillivolts(Format) && WritesB(Format)) FTexts[1].Prepare(CalibrationB, FLines.Decimal());
}

template <TLineFormat Format>
inline char* TLineWriter::FormatLine(char* P, std::uint8_t A, std::uint8_t B,
                                     const TMillivoltTexts::TView& TextsA,
                                     const TMillivoltTexts::TView& TextsB) {
    return PutLine<Format>(P, A, B, TextsA, TextsB, FLines.ColumnSeparator);
}

std::size_t TLineWriter::WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                                      const ChannelCalibration& CalibrationA,
                                      const ChannelCalibration& CalibrationB) {
    if (LineFormatOf(FExportMode) == TLineFormat::None)
        return WriteRun<TLineFormat::None>(Words, Count, CalibrationA, CalibrationB);
    // A run stops where the file of a split output is full; the next line opens the next file.
    if (FSplitLines != 0) {
        const std::uint64_t Left = FLinesInPart < FSplitLines ? FSplitLines - FLinesInPart : 0;
        if (Count > Left) Count = static_cast<std::size_t>(Left);
    }
    const std::uint64_t Lines = FLineNumber, LinesInPart = FLinesInPart;
    // The line format is chosen once for the run, not once a word.
    const std::size_t Written = DispatchLineFormat(FExportMode, [&](auto Format) {
        return WriteRun<decltype(Format)::value>(Words, Count, CalibrationA, CalibrationB);
    });
    // Lines the run wrote itself and those it left to WriteDataLine alike.
    FLineNumber = Lines + Written;
    FLinesInPart = LinesInPart + Written;
    return Written;
}

// A run's state while it writes straight into the output's block. The output's fill is stale
// meanwhile: it is stored back before anything reads it (the general path, the run's end). A
// debug build marks it, so that a read in between is caught.
struct TLineWriter::TRun {
    const std::uint16_t* Words;
    const ChannelCalibration& CalibrationA;
    const ChannelCalibration& CalibrationB;
    char Separator;      // a copy, since the lines' byte stores could alias the member
    std::size_t I = 0;   // the next word
    bool Marker = false; // the run has met a marker, at I
    char* Base = nullptr;
    char* LastLineStart = nullptr; // the last place where a line surely fits; past it one may not
    char* Out = nullptr;
};

template <TLineFormat Format>
std::size_t TLineWriter::WriteRun(const std::uint16_t* Words, std::size_t Count,
                                  const ChannelCalibration& CalibrationA,
                                  const ChannelCalibration& CalibrationB) {
    // Nothing to write, or blocks too small to hold a line: the general path, word by word.
    if (Format == TLineFormat::None || FLines.IndexColumn || FLines.Rate.has_value() ||
        FOutput.BlockSize() < MaxLine)
        return WriteWordByWord(Words, Count, CalibrationA, CalibrationB);
    // No event can run within a block, so the calibration and the separator hold for the run.
    PrepareCaches(CalibrationA, CalibrationB);
    TRun Run{Words, CalibrationA, CalibrationB, FLines.ColumnSeparator};
    TakeBlock(Run);
    while (Run.I < Count && !Run.Marker) {
        const std::size_t Chunk = Count - Run.I < RunChunkWords ? Count - Run.I : RunChunkWords;
        const std::size_t Data = MakeChunkTexts<Format>(Words + Run.I, Chunk);
        Run.Marker = Data < Chunk;
        WriteChunk<Format>(Run, Run.I + Data);
    }
    FOutput.SetFill(static_cast<std::size_t>(Run.Out - Run.Base));
    return Run.I;
}

// Out of line, so that the run's own loops keep the registers.
[[gnu::noinline]] std::size_t TLineWriter::WriteWordByWord(const std::uint16_t* Words,
                                                           std::size_t Count,
                                                           const ChannelCalibration& CalibrationA,
                                                           const ChannelCalibration& CalibrationB) {
    std::size_t I = 0;
    for (; I < Count && IsDataWord(Words[I]); ++I)
        WriteDataLine(static_cast<std::uint8_t>(Words[I]), static_cast<std::uint8_t>(Words[I] >> 8),
                      CalibrationA, CalibrationB);
    return I;
}

void TLineWriter::TakeBlock(TRun& Run) {
    Run.Base = FOutput.Block();
    Run.LastLineStart = Run.Base + (FOutput.BlockSize() - MaxLine);
    Run.Out = Run.Base + FOutput.Fill();
    FOutput.MarkFillStale();
}

// In millivolts the texts a chunk lacks are made first, apart from the lines: a miss in the
// middle of the lines would stall them on a mispredicted branch. Once every text is made, as it
// soon is for a scale that lasts, there is nothing to look for.
template <TLineFormat Format>
inline std::size_t TLineWriter::MakeChunkTexts(const std::uint16_t* Words, std::size_t Count) {
    if (!InMillivolts(Format) ||
        !((WritesA(Format) && !FTexts[0].Complete()) || (WritesB(Format) && !FTexts[1].Complete())))
        return Count;
    std::size_t Data = 0;
    while (Data < Count && IsDataWord(Words[Data]))
        ++Data;
    if (WritesA(Format)) FTexts[0].MakeMissing(Words, Data, 0);
    if (WritesB(Format)) FTexts[1].MakeMissing(Words, Data, 8);
    return Data;
}

template <TLineFormat Format> inline void TLineWriter::WriteChunk(TRun& Run, std::size_t End) {
    if constexpr (InMillivolts(Format)) {
        // A channel that is not written stands in for the other, whose texts are read.
        const TMillivoltTexts& TextsA = FTexts[WritesA(Format) ? 0 : 1];
        const TMillivoltTexts& TextsB = FTexts[WritesB(Format) ? 1 : 0];
        if (TextsA.Short() && TextsB.Short()) {
            WriteLines<Format>(Run, End, TMillivoltTexts::TShortView(TextsA),
                               TMillivoltTexts::TShortView(TextsB));
            return;
        }
    }
    WriteLines<Format>(Run, End, TMillivoltTexts::TView(FTexts[0]),
                       TMillivoltTexts::TView(FTexts[1]));
}

template <TLineFormat Format, class TView>
inline void TLineWriter::WriteLines(TRun& Run, std::size_t End, const TView& TextsA,
                                    const TView& TextsB) {
    while (Run.I < End) {
        PutFittingLines<Format>(Run, End, TextsA, TextsB);
        if (Run.I == End) break;
        const auto A = static_cast<std::uint8_t>(Run.Words[Run.I]);
        if (A == 0) {
            Run.Marker = true;
            return;
        }
        // The block's last lines go the general way, which splits them and writes it.
        FOutput.SetFill(static_cast<std::size_t>(Run.Out - Run.Base));
        WriteDataLine(A, static_cast<std::uint8_t>(Run.Words[Run.I] >> 8), Run.CalibrationA,
                      Run.CalibrationB);
        // A writer thread's next block lies elsewhere.
        TakeBlock(Run);
        ++Run.I;
    }
}

template <TLineFormat Format, class TView>
inline void TLineWriter::PutFittingLines(TRun& Run, std::size_t End, const TView& TextsA,
                                         const TView& TextsB) {
    // So many lines surely fit in the block that none needs a check of the room left.
    const std::size_t Fit =
        Run.Out <= Run.LastLineStart
            ? static_cast<std::size_t>(Run.LastLineStart - Run.Out) / MaxLine + 1
            : 0;
    for (const std::size_t Stop = End - Run.I < Fit ? End : Run.I + Fit; Run.I < Stop; ++Run.I) {
        const auto A = static_cast<std::uint8_t>(Run.Words[Run.I]);
        if (A == 0) break; // unless a pass ahead stopped the chunk at the marker
        Run.Out = PutLine<Format>(Run.Out, A, static_cast<std::uint8_t>(Run.Words[Run.I] >> 8),
                                  TextsA, TextsB, Run.Separator);
    }
    // The lines that surely fit never fill the block: flushing it stays with WriteDataLine.
    assert(Run.Out < Run.Base + FOutput.BlockSize());
}

void TLineWriter::CreateOutput(const std::string& FileName) {
    int Fd = FileApi().Create(FileName);
    CheckIo(Fd);
    AdoptOutput(Fd);
}

void TLineWriter::UseStandardOutput() {
    Begin(StandardOutput, false);
}

void TLineWriter::AdoptOutput(int Fd) {
    Begin(Fd, true);
}

void TLineWriter::Begin(int Fd, bool Owned) {
    FOutput.Begin(Fd, Owned);
    FLineNumber = 0;
    FLinesInPart = 0;
}

void TLineWriter::SetSplit(std::uint64_t Lines, std::function<int()> NextPart) {
    FSplitLines = Lines;
    FLinesInPart = 0;
    FNextPart = std::move(NextPart);
}

void TLineWriter::NextPart() {
    FOutput.EndFile();
    FOutput.Continue(FNextPart());
    FLinesInPart = 0;
    if (FHeader) PutHeader();
}

void TLineWriter::SetLineOptions(const TExportOptions& Lines) {
    FLines = Lines;
    FExportMode = Lines.ExportMode();
}

void TLineWriter::ApplyLineOptions(std::int32_t DataFormat, std::int32_t ExportSource,
                                   std::int32_t ColumnSeparatorIndex,
                                   std::int32_t DecimalSeparatorIndex) {
    ApplyDecimalSeparatorIndex(DecimalSeparatorIndex);
    SetLineOptions(WindowExportOptions(DataFormat, ExportSource, ColumnSeparatorIndex));
}

void TLineWriter::WriteDataLine(std::uint8_t A, std::uint8_t B,
                                const ChannelCalibration& CalibrationA,
                                const ChannelCalibration& CalibrationB) {
    const TLineFormat Format = LineFormatOf(FExportMode);
    if (Format == TLineFormat::None) return;
    if (FSplitLines != 0 && FLinesInPart >= FSplitLines) NextPart();
    // Format straight into the block when the line fits, else in a scratch line that Append splits.
    char Scratch[MaxTimedLine];
    const std::size_t Fill = FOutput.Fill();
    const bool Direct =
        FOutput.BlockSize() - Fill >= (FLines.Rate.has_value() ? MaxTimedLine : MaxLine);
    char* const Start = Direct ? FOutput.Block() + Fill : Scratch;
    char* P = Start;
    const std::uint64_t Number = FLineNumber++;
    ++FLinesInPart;
    if (FLines.IndexColumn) {
        P = PutUnsigned(P, Number);
        *P++ = FLines.ColumnSeparator;
    }
    if (FLines.Rate.has_value()) {
        P = FLines.Rate->Put(P, Number, FLines.Decimal());
        *P++ = FLines.ColumnSeparator;
    }
    PrepareCaches(CalibrationA, CalibrationB);
    if (InMillivolts(Format) && WritesA(Format)) FTexts[0].Ensure(A);
    if (InMillivolts(Format) && WritesB(Format)) FTexts[1].Ensure(B);
    const TMillivoltTexts::TView TextsA(FTexts[0]), TextsB(FTexts[1]);
    P = DispatchLineFormat(FExportMode, [&](auto F) {
        return FormatLine<decltype(F)::value>(P, A, B, TextsA, TextsB);
    });
    const auto Length = static_cast<std::size_t>(P - Start);
    if (Direct)
        FOutput.Advance(Length);
    else
        FOutput.Append(Scratch, Length);
    FOutput.RaiseIfFailed();
}

void TLineWriter::WriteHeader() {
    if (LineFormatOf(FExportMode) == TLineFormat::None) return;
    FHeader = true;
    PutHeader();
}

void TLineWriter::PutHeader() {
    const std::string Line =
        HeaderLine(LineFormatOf(FExportMode), FLines.IndexColumn, FLines.Rate.has_value(),
                   FLines.ColumnSeparator, FReducedHeader);
    ++FLinesInPart;
    FOutput.Append(Line.data(), Line.size());
    FOutput.RaiseIfFailed();
}

void TLineWriter::WriteLine(const char* Text, std::size_t Length) {
    if (FSplitLines != 0 && FLinesInPart >= FSplitLines) NextPart();
    ++FLinesInPart;
    ++FLineNumber;
    FOutput.Append(Text, Length);
    FOutput.RaiseIfFailed();
}

void TLineWriter::CloseOutput() {
    FOutput.Close();
}

} // namespace tracetext
