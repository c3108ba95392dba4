#include "engine/writer.h"

#include "engine/header.h"

#include "errors/errors.h"
#include "files/fileapi.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <exception>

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
    : FBuffer(new char[BlockSize > 0 ? BlockSize : 1]), FSlot(FBuffer.get()), FBlock(FBuffer.get()),
      FBlockSize(BlockSize > 0 ? BlockSize : 1), FTexts(new TMillivoltTexts[2]) {}

void TLineWriter::UseWriterThread(std::size_t SlotBytes, std::size_t Slots) {
    if (FRing || FBlockSize > MaxRingBlock) return;
    const std::size_t BlocksPerSlot = FBlockSize < SlotBytes ? SlotBytes / FBlockSize : 1;
    try {
        FRing = std::make_unique<TBlockRing>(FBlockSize, BlocksPerSlot, Slots < 2 ? 2 : Slots);
    } catch (const std::exception&) {
        return; // no thread or memory to be had: the blocks are written here, as before
    }
    FRing->SetFile(FFile);
    FSlot = FBlock = FRing->Take();
    std::memcpy(FBlock, FBuffer.get(), FFill);
}

void TLineWriter::PrepareCaches(const ChannelCalibration& CalibrationA,
                                const ChannelCalibration& CalibrationB) {
    const TLineFormat Format = LineFormatOf(FExportMode);
    if (InMillivolts(Format) && WritesA(Format)) FTexts[0].Prepare(CalibrationA, DecimalSeparator);
    if (InMillivolts(Format) && WritesB(Format)) FTexts[1].Prepare(CalibrationB, DecimalSeparator);
}

template <TLineFormat Format>
inline char* TLineWriter::FormatLine(char* P, std::uint8_t A, std::uint8_t B,
                                     const TMillivoltTexts::TView& TextsA,
                                     const TMillivoltTexts::TView& TextsB) {
    return PutLine<Format>(P, A, B, TextsA, TextsB, FChannelSeparator);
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

template <TLineFormat Format>
std::size_t TLineWriter::WriteRun(const std::uint16_t* Words, std::size_t Count,
                                  const ChannelCalibration& CalibrationA,
                                  const ChannelCalibration& CalibrationB) {
    std::size_t I = 0;
    if (Format == TLineFormat::None || FIndexColumn || FTime != nullptr || FBlockSize < MaxLine) {
        // Nothing to write, or blocks too small to hold a line: the general path, word by word.
        for (; I < Count && IsDataWord(Words[I]); ++I)
            WriteDataLine(static_cast<std::uint8_t>(Words[I]),
                          static_cast<std::uint8_t>(Words[I] >> 8), CalibrationA, CalibrationB);
        return I;
    }
    // No event can run within a block, so the calibration and the separator hold for the run.
    PrepareCaches(CalibrationA, CalibrationB);
    char* Base = FBlock;
    // The last place where a line surely fits; past it a line may not.
    char* LastLineStart = Base + (FBlockSize - MaxLine);
    // While Out is live FFill is stale: it is stored back before anything reads it (the general
    // path below, the return). A debug build marks it, so that a read in between is caught.
    char* Out = Base + FFill;
    MarkFillStale();
    constexpr bool Millivolts = InMillivolts(Format);
    // In a local, since the lines' byte stores could alias the member.
    const char Separator = FChannelSeparator;
    bool Marker = false;
    while (I < Count && !Marker) {
        const std::size_t Chunk = Count - I < RunChunkWords ? Count - I : RunChunkWords;
        std::size_t End = I + Chunk;
        // In millivolts the texts a chunk lacks are made first, apart from the lines: a miss in
        // the middle of the lines would stall them on a mispredicted branch. Once every text is
        // made, as it soon is for a scale that lasts, there is nothing to look for.
        if (Millivolts && ((WritesA(Format) && !FTexts[0].Complete()) ||
                           (WritesB(Format) && !FTexts[1].Complete()))) {
            std::size_t Data = 0;
            while (Data < Chunk && IsDataWord(Words[I + Data]))
                ++Data;
            Marker = Data < Chunk;
            End = I + Data;
            if (WritesA(Format)) FTexts[0].MakeMissing(Words + I, Data, 0);
            if (WritesB(Format)) FTexts[1].MakeMissing(Words + I, Data, 8);
        }
        // The lines of the chunk's words up to End, through either kind of view of the texts.
        auto Lines = [&](const auto& TextsA, const auto& TextsB) {
            while (I < End) {
                // So many lines surely fit in the block that none needs a check of the room left.
                const std::size_t Fit =
                    Out <= LastLineStart
                        ? static_cast<std::size_t>(LastLineStart - Out) / MaxLine + 1
                        : 0;
                for (const std::size_t Stop = End - I < Fit ? End : I + Fit; I < Stop; ++I) {
                    const auto A = static_cast<std::uint8_t>(Words[I]);
                    if (A == 0) break; // unless a pass ahead stopped the chunk at the marker
                    Out = PutLine<Format>(Out, A, static_cast<std::uint8_t>(Words[I] >> 8), TextsA,
                                          TextsB, Separator);
                }
                // The lines that surely fit never fill the block: flushing it stays with
                // WriteDataLine.
                assert(Out < Base + FBlockSize);
                if (I == End) break;
                const auto A = static_cast<std::uint8_t>(Words[I]);
                if (A == 0) {
                    Marker = true;
                    break;
                }
                // The block's last lines go the general way, which splits them and writes it.
                FFill = static_cast<std::size_t>(Out - Base);
                WriteDataLine(A, static_cast<std::uint8_t>(Words[I] >> 8), CalibrationA,
                              CalibrationB);
                // A writer thread's next block lies elsewhere.
                Base = FBlock;
                LastLineStart = Base + (FBlockSize - MaxLine);
                Out = Base + FFill;
                MarkFillStale();
                ++I;
            }
        };
        if constexpr (Millivolts) {
            // A channel that is not written stands in for the other, whose texts are read.
            const TMillivoltTexts& TextsA = FTexts[WritesA(Format) ? 0 : 1];
            const TMillivoltTexts& TextsB = FTexts[WritesB(Format) ? 1 : 0];
            if (TextsA.Short() && TextsB.Short()) {
                Lines(TMillivoltTexts::TShortView(TextsA), TMillivoltTexts::TShortView(TextsB));
                continue;
            }
        }
        Lines(TMillivoltTexts::TView(FTexts[0]), TMillivoltTexts::TView(FTexts[1]));
    }
    FFill = static_cast<std::size_t>(Out - Base);
    return I;
}

TLineWriter::~TLineWriter() {
    // The thread ends before the file it writes to is closed.
    FRing.reset();
    if (FOpen && FOwnsFile) FileApi().Close(FFile);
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
    FFile = Fd;
    if (FRing) FRing->SetFile(Fd); // drained when the last output closed
    FOpen = true;
    FOwnsFile = Owned;
    FFill = 0;
    FWriteFailed = false;
    FLineNumber = 0;
    FLinesInPart = 0;
}

void TLineWriter::SetSplit(std::uint64_t Lines, std::function<int()> NextPart) {
    FSplitLines = Lines;
    FLinesInPart = 0;
    FNextPart = std::move(NextPart);
}

void TLineWriter::NextPart() {
    if (FRing)
        WriteOutRing(); // the full part is written out before it is closed
    else if (FFill > 0)
        FlushBlock();
    if (FWriteFailed) RaiseWriteError();
    if (FOwnsFile) {
        FOpen = false;
        if (FileApi().Close(FFile) < 0) throw EInOutError(errno != 0 ? errno : EIO);
    }
    FFile = FNextPart();
    FOpen = true;
    FOwnsFile = true;
    FLinesInPart = 0;
    if (FRing) FRing->SetFile(FFile);
    if (FHeader) PutHeader();
}

void TLineWriter::ApplyLineOptions(std::int32_t DataFormat, std::int32_t ExportSource,
                                   std::int32_t ChannelSeparator,
                                   std::int32_t DecimalSeparatorIndex) {
    if (DecimalSeparatorIndex == 0) DecimalSeparator = ',';
    if (DecimalSeparatorIndex == 1) DecimalSeparator = '.';
    FChannelSeparator = ChannelSeparator == 1 ? ' ' : '\t';
    FExportMode = MakeExportMode(DataFormat, ExportSource);
}

void TLineWriter::WriteDataLine(std::uint8_t A, std::uint8_t B,
                                const ChannelCalibration& CalibrationA,
                                const ChannelCalibration& CalibrationB) {
    const TLineFormat Format = LineFormatOf(FExportMode);
    if (Format == TLineFormat::None) return;
    if (FSplitLines != 0 && FLinesInPart >= FSplitLines) NextPart();
    // Format straight into the block when the line fits, else in a scratch line that Append splits.
    char Scratch[MaxTimedLine];
    assert(FFill <= FBlockSize && "a run's stale fill was read");
    const bool Direct = FBlockSize - FFill >= (FTime != nullptr ? MaxTimedLine : MaxLine);
    char* const Start = Direct ? FBlock + FFill : Scratch;
    char* P = Start;
    const std::uint64_t Number = FLineNumber++;
    ++FLinesInPart;
    if (FIndexColumn) {
        P = PutUnsigned(P, Number);
        *P++ = FChannelSeparator;
    }
    if (FTime != nullptr) {
        P = FTime->Put(P, Number, DecimalSeparator);
        *P++ = FChannelSeparator;
    }
    PrepareCaches(CalibrationA, CalibrationB);
    if (InMillivolts(Format) && WritesA(Format)) FTexts[0].Ensure(A);
    if (InMillivolts(Format) && WritesB(Format)) FTexts[1].Ensure(B);
    const TMillivoltTexts::TView TextsA(FTexts[0]), TextsB(FTexts[1]);
    P = DispatchLineFormat(FExportMode, [&](auto F) {
        return FormatLine<decltype(F)::value>(P, A, B, TextsA, TextsB);
    });
    const auto Length = static_cast<std::size_t>(P - Start);
    if (Direct) {
        FFill += Length;
        if (FFill == FBlockSize) FlushBlock();
    } else {
        Append(Scratch, Length);
    }
    if (FWriteFailed) RaiseWriteError();
}

void TLineWriter::WriteHeader() {
    if (LineFormatOf(FExportMode) == TLineFormat::None) return;
    FHeader = true;
    PutHeader();
}

void TLineWriter::PutHeader() {
    const std::string Line = HeaderLine(LineFormatOf(FExportMode), FIndexColumn, FTime != nullptr,
                                        FChannelSeparator, FReducedHeader);
    ++FLinesInPart;
    Append(Line.data(), Line.size());
    if (FWriteFailed) RaiseWriteError();
}

void TLineWriter::WriteLine(const char* Text, std::size_t Length) {
    if (FSplitLines != 0 && FLinesInPart >= FSplitLines) NextPart();
    ++FLinesInPart;
    ++FLineNumber;
    Append(Text, Length);
    if (FWriteFailed) RaiseWriteError();
}

void TLineWriter::CloseOutput() {
    if (!FOpen) return;
    int Error = 0;
    if (FRing) {
        WriteOutRing();
        Error = FWriteFailed ? FWriteError : 0;
        FRing->Clear();
    } else if (FFill > 0 && FileApi().Write(FFile, FBlock, FFill) < 0) {
        Error = errno != 0 ? errno : EIO;
    }
    FFill = 0;
    FOpen = false;
    FWriteFailed = false;
    if (FOwnsFile && FileApi().Close(FFile) < 0 && Error == 0) Error = errno != 0 ? errno : EIO;
    if (Error != 0) throw EInOutError(Error);
}

void TLineWriter::Append(const char* Data, std::size_t Length) {
    assert(FFill <= FBlockSize && "a run's stale fill was read");
    while (Length > 0) {
        std::size_t Room = FBlockSize - FFill;
        std::size_t Part = Length < Room ? Length : Room;
        std::memcpy(FBlock + FFill, Data, Part);
        FFill += Part;
        Data += Part;
        Length -= Part;
        if (FFill == FBlockSize) FlushBlock();
    }
}

void TLineWriter::FlushBlock() {
    if (FRing) {
        // A failure of a block handed over before is reported now, at the end of this line.
        CheckRing();
        FBlock += FBlockSize;
        FFill = 0;
        if (FBlock == FSlot + FRing->SlotBytes()) {
            FRing->Hand(FRing->SlotBytes());
            FSlot = FBlock = FRing->Take();
        }
        return;
    }
    // A block is written once: when its write fails its bytes are dropped, and the line reports it.
    if (FileApi().Write(FFile, FBlock, FFill) < 0) {
        FWriteFailed = true;
        FWriteError = errno != 0 ? errno : EIO;
    }
    FFill = 0;
}

void TLineWriter::WriteOutRing() {
    const std::size_t Bytes = static_cast<std::size_t>(FBlock - FSlot) + FFill;
    if (Bytes > 0) {
        FRing->Hand(Bytes);
        FSlot = FBlock = FRing->Take();
    }
    FFill = 0;
    FRing->Drain();
    CheckRing();
}

void TLineWriter::CheckRing() {
    if (const int Error = FRing->Error(); Error != 0 && !FWriteFailed) {
        FWriteFailed = true;
        FWriteError = Error;
    }
}

void TLineWriter::RaiseWriteError() {
    FWriteFailed = false;
    throw EInOutError(FWriteError);
}

} // namespace tracetext
