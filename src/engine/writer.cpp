#include "engine/writer.h"

#include "engine/errors.h"
#include "engine/fileapi.h"

#include <cerrno>
#include <cstring>

namespace tracetext {

namespace {

// The text of every sample, padded to four bytes so that one fixed-size copy places it.
struct TSampleTexts {
    char Text[256][4];
    std::uint8_t Length[256];
    TSampleTexts() {
        for (int S = 0; S < 256; ++S) {
            char Room[SampleTextRoom];
            Length[S] =
                static_cast<std::uint8_t>(PutSampleText(Room, static_cast<std::uint8_t>(S)) - Room);
            std::memcpy(Text[S], Room, sizeof Text[S]);
        }
    }
};
const TSampleTexts SampleTexts;

inline char* PutSample(char* P, std::uint8_t Sample) {
    std::memcpy(P, SampleTexts.Text[Sample], 4);
    return P + SampleTexts.Length[Sample];
}

} // namespace

TLineWriter::TLineWriter(std::size_t BlockSize)
    : FBuffer(new char[BlockSize > 0 ? BlockSize : 1]), FBlockSize(BlockSize > 0 ? BlockSize : 1),
      FTexts(new TMillivoltTexts[2]) {}

void TLineWriter::PrepareCaches(const ChannelCalibration& CalibrationA,
                                const ChannelCalibration& CalibrationB) {
    if (FExportMode == 1 || FExportMode == 5) FTexts[0].Prepare(CalibrationA, DecimalSeparator);
    if (FExportMode == 3 || FExportMode == 5) FTexts[1].Prepare(CalibrationB, DecimalSeparator);
}

template <int Mode>
inline char* TLineWriter::FormatLine(char* P, std::uint8_t A, std::uint8_t B,
                                     const TMillivoltTexts::TView& TextsA,
                                     const TMillivoltTexts::TView& TextsB) {
    if constexpr (Mode == 0) P = PutSample(P, A);
    if constexpr (Mode == 1) P = TextsA.Put(P, A);
    if constexpr (Mode == 2) P = PutSample(P, B);
    if constexpr (Mode == 3) P = TextsB.Put(P, B);
    if constexpr (Mode == 4) {
        P = PutSample(P, A);
        *P++ = FChannelSeparator;
        P = PutSample(P, B);
    }
    if constexpr (Mode == 5) {
        P = TextsA.Put(P, A);
        *P++ = FChannelSeparator;
        P = TextsB.Put(P, B);
    }
    *P++ = '\r';
    *P++ = '\n';
    return P;
}

std::size_t TLineWriter::WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                                      const ChannelCalibration& CalibrationA,
                                      const ChannelCalibration& CalibrationB) {
    if (FExportMode < 0 || FExportMode > 5)
        return WriteRun<-1>(Words, Count, CalibrationA, CalibrationB);
    // A run stops where the file of a split output is full; the next line opens the next file.
    if (FSplitLines != 0) {
        const std::uint64_t Left = FLinesInPart < FSplitLines ? FSplitLines - FLinesInPart : 0;
        if (Count > Left) Count = static_cast<std::size_t>(Left);
    }
    const std::uint64_t Lines = FLineNumber, LinesInPart = FLinesInPart;
    std::size_t Written;
    // The line format is chosen once for the run, not once a word.
    switch (FExportMode) {
    case 0:
        Written = WriteRun<0>(Words, Count, CalibrationA, CalibrationB);
        break;
    case 1:
        Written = WriteRun<1>(Words, Count, CalibrationA, CalibrationB);
        break;
    case 2:
        Written = WriteRun<2>(Words, Count, CalibrationA, CalibrationB);
        break;
    case 3:
        Written = WriteRun<3>(Words, Count, CalibrationA, CalibrationB);
        break;
    case 4:
        Written = WriteRun<4>(Words, Count, CalibrationA, CalibrationB);
        break;
    default:
        Written = WriteRun<5>(Words, Count, CalibrationA, CalibrationB);
        break;
    }
    // Lines the run wrote itself and those it left to WriteDataLine alike.
    FLineNumber = Lines + Written;
    FLinesInPart = LinesInPart + Written;
    return Written;
}

template <int Mode>
std::size_t TLineWriter::WriteRun(const std::uint16_t* Words, std::size_t Count,
                                  const ChannelCalibration& CalibrationA,
                                  const ChannelCalibration& CalibrationB) {
    std::size_t I = 0;
    if (Mode < 0 || FIndexColumn || FTime != nullptr || FBlockSize < MaxLine) {
        // Nothing to write, or blocks too small to hold a line: the general path, word by word.
        for (; I < Count && (Words[I] & 0xFF) != 0; ++I)
            WriteDataLine(static_cast<std::uint8_t>(Words[I]),
                          static_cast<std::uint8_t>(Words[I] >> 8), CalibrationA, CalibrationB);
        return I;
    }
    // No event can run within a block, so the calibration and the separator hold for the run.
    PrepareCaches(CalibrationA, CalibrationB);
    char* const Base = FBuffer.get();
    char* const Roomy = Base + (FBlockSize - MaxLine); // past it a line may not fit
    char* Out = Base + FFill;
    constexpr bool Millivolts = Mode == 1 || Mode == 3 || Mode == 5;
    bool Marker = false;
    while (I < Count && !Marker) {
        const std::size_t Chunk = Count - I < RunChunkWords ? Count - I : RunChunkWords;
        std::size_t End = I + Chunk;
        if constexpr (Millivolts) {
            // In millivolts the texts a chunk lacks are made first, apart from the lines: a miss
            // in the middle of the lines would stall them on a mispredicted branch.
            std::size_t Data = 0;
            while (Data < Chunk && (Words[I + Data] & 0xFF) != 0)
                ++Data;
            Marker = Data < Chunk;
            End = I + Data;
            if (Mode != 3) FTexts[0].MakeMissing(Words + I, Data, 0);
            if (Mode != 1) FTexts[1].MakeMissing(Words + I, Data, 8);
        }
        const TMillivoltTexts::TView TextsA(FTexts[0]), TextsB(FTexts[1]);
        while (I < End) {
            // So many lines surely fit in the block that none needs a check of the room left.
            const std::size_t Fit =
                Out <= Roomy ? static_cast<std::size_t>(Roomy - Out) / MaxLine + 1 : 0;
            for (const std::size_t Stop = End - I < Fit ? End : I + Fit; I < Stop; ++I) {
                const auto A = static_cast<std::uint8_t>(Words[I]);
                if (!Millivolts && A == 0) break; // no pass ahead found the marker
                Out = FormatLine<Mode>(Out, A, static_cast<std::uint8_t>(Words[I] >> 8), TextsA,
                                       TextsB);
            }
            if (I == End) break;
            const auto A = static_cast<std::uint8_t>(Words[I]);
            if (A == 0) {
                Marker = true;
                break;
            }
            // The block's last lines go the general way, which splits them and writes the block.
            FFill = static_cast<std::size_t>(Out - Base);
            WriteDataLine(A, static_cast<std::uint8_t>(Words[I] >> 8), CalibrationA, CalibrationB);
            Out = Base + FFill;
            ++I;
        }
    }
    FFill = static_cast<std::size_t>(Out - Base);
    return I;
}

TLineWriter::~TLineWriter() {
    if (FOpen && FOwnsFile) FileApi().Close(FFile);
}

void TLineWriter::CreateOutput(const std::string& FileName) {
    int Fd = FileApi().Create(FileName);
    CheckIo(Fd);
    FFile = Fd;
    FOpen = true;
    FOwnsFile = true;
    FFill = 0;
    FWriteFailed = false;
    FLineNumber = 0;
    FLinesInPart = 0;
}

void TLineWriter::UseStandardOutput() {
    FFile = StandardOutput;
    FOpen = true;
    FOwnsFile = false;
    FFill = 0;
    FWriteFailed = false;
    FLineNumber = 0;
    FLinesInPart = 0;
}

void TLineWriter::AdoptOutput(int Fd) {
    FFile = Fd;
    FOpen = true;
    FOwnsFile = true;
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
    if (FFill > 0) FlushBlock();
    if (FWriteFailed) RaiseWriteError();
    if (FOwnsFile) {
        FOpen = false;
        if (FileApi().Close(FFile) < 0) throw EInOutError(errno != 0 ? errno : EIO);
    }
    FFile = FNextPart();
    FOpen = true;
    FOwnsFile = true;
    FLinesInPart = 0;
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
    if (FExportMode < 0 || FExportMode > 5) return;
    if (FSplitLines != 0 && FLinesInPart >= FSplitLines) NextPart();
    // Format straight into the block when the line fits, else in a scratch line that Append splits.
    char Scratch[MaxTimedLine];
    const bool Direct = FBlockSize - FFill >= (FTime != nullptr ? MaxTimedLine : MaxLine);
    char* const Start = Direct ? FBuffer.get() + FFill : Scratch;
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
    if (FExportMode == 1 || FExportMode == 5) FTexts[0].Ensure(A);
    if (FExportMode == 3 || FExportMode == 5) FTexts[1].Ensure(B);
    const TMillivoltTexts::TView TextsA(FTexts[0]), TextsB(FTexts[1]);
    switch (FExportMode) {
    case 0:
        P = FormatLine<0>(P, A, B, TextsA, TextsB);
        break;
    case 1:
        P = FormatLine<1>(P, A, B, TextsA, TextsB);
        break;
    case 2:
        P = FormatLine<2>(P, A, B, TextsA, TextsB);
        break;
    case 3:
        P = FormatLine<3>(P, A, B, TextsA, TextsB);
        break;
    case 4:
        P = FormatLine<4>(P, A, B, TextsA, TextsB);
        break;
    default:
        P = FormatLine<5>(P, A, B, TextsA, TextsB);
        break;
    }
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
    if (FExportMode < 0 || FExportMode > 5) return;
    FHeader = true;
    PutHeader();
}

void TLineWriter::PutHeader() {
    // Names without spaces, so that no separator can be taken for a column's end.
    const char* const Unit = (FExportMode & 1) != 0 ? "[mV]" : "[samples]";
    const int Source = FExportMode >> 1;
    std::string Line;
    if (FIndexColumn) Line += std::string("index") + FChannelSeparator;
    if (FTime != nullptr) Line += std::string("t[s]") + FChannelSeparator;
    if (Source != 1) Line += std::string("A") + Unit;
    if (Source == 2) Line += FChannelSeparator;
    if (Source != 0) Line += std::string("B") + Unit;
    Line += "\r\n";
    ++FLinesInPart;
    Append(Line.data(), Line.size());
    if (FWriteFailed) RaiseWriteError();
}

void TLineWriter::CloseOutput() {
    if (!FOpen) return;
    int Error = 0;
    if (FFill > 0 && FileApi().Write(FFile, FBuffer.get(), FFill) < 0)
        Error = errno != 0 ? errno : EIO;
    FFill = 0;
    FOpen = false;
    FWriteFailed = false;
    if (FOwnsFile && FileApi().Close(FFile) < 0 && Error == 0) Error = errno != 0 ? errno : EIO;
    if (Error != 0) throw EInOutError(Error);
}

void TLineWriter::Append(const char* Data, std::size_t Length) {
    while (Length > 0) {
        std::size_t Room = FBlockSize - FFill;
        std::size_t Part = Length < Room ? Length : Room;
        std::memcpy(FBuffer.get() + FFill, Data, Part);
        FFill += Part;
        Data += Part;
        Length -= Part;
        if (FFill == FBlockSize) FlushBlock();
    }
}

void TLineWriter::FlushBlock() {
    // A block is written once: when its write fails its bytes are dropped, and the line reports it.
    if (FileApi().Write(FFile, FBuffer.get(), FFill) < 0) {
        FWriteFailed = true;
        FWriteError = errno != 0 ? errno : EIO;
    }
    FFill = 0;
}

void TLineWriter::RaiseWriteError() {
    FWriteFailed = false;
    throw EInOutError(FWriteError);
}

} // namespace tracetext
