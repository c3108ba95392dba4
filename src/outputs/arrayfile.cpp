/*
 * Writes binary arrays of one frame per data word, or of reduced rows, through a one-block buffer,
 * and holds the usage checks that npy and wav share. AdoptOutput writes a provisional header with
 * zero sizes, so the data starts after the room kept for it. The Write calls append frames through
 * Put, which writes a block each time the buffer fills. CloseOutput appends the trailer, flushes,
 * and rewrites the header at offset 0 from FFrames, the count every write path keeps.
 */
#include "outputs/arrayfile.h"

#include "engine/datarun.h"
#include "engine/numbertext.h"
#include "errors/errors.h"
#include "files/fileapi.h"

#include <cerrno>
#include <cstring>

namespace tracetext {

std::optional<std::string> CheckArrayFile(const TOutputRequest& Request, const std::string& What,
                                          const std::string& AFile) {
    const TOutputSettings& S = Request.Settings;
    // The checks run in this order; only the first that applies is returned, and nullopt lets the
    // request pass.
    if (S.Header) return "--header is for text: " + What;
    if (S.Export.IndexColumn) return "--index is for text: " + What;
    if (S.Split != 0) return "--split is for text: " + What;
    // CloseOutput must seek back to offset 0 to write the real sizes, which standard output does
    // not allow.
    if (Request.ToStandardOutput)
        return AFile + " has its sizes written at its start once it is complete, so it needs -o "
                       "FILE, a regular file, not standard output";
    return std::nullopt;
}

std::optional<std::string> RefuseRows(const TOutputRequest& Request) {
    if (Request.Settings.Reduce != 0) return "--reduce is for " + RowTypeNames();
    return std::nullopt;
}

std::optional<std::string> RefuseSize(const TOutputRequest& Request) {
    if (Request.SizeGiven) return "--size is for a picture: -t svg";
    return std::nullopt;
}

// Keeps only the low Bytes bytes of Value, lowest first: Value 0x0176 with Bytes 2 appends 0x76,
// then 0x01.
void PutLe(std::string& S, std::uint64_t Value, int Bytes) {
    for (int I = 0; I < Bytes; ++I)
        S += static_cast<char>(Value >> (8 * I) & 0xFF);
}

// A BlockSize under 64 becomes 64. FBuffer can be sized from FBlockSize because FBlockSize is
// declared, and so initialised, before it.
TArrayWriter::TArrayWriter(int ExportSource, bool Millivolts, std::size_t HeaderBytes,
                           std::size_t BlockSize)
    : FExportSource(ExportSource), FMillivolts(Millivolts), FHeaderBytes(HeaderBytes),
      FBlockSize(BlockSize < 64 ? 64 : BlockSize), FBuffer(new char[FBlockSize]) {}

TArrayWriter::~TArrayWriter() = default;

// Restarts the frame count and reserves the header's room; Header(0, 0) must already be
// FHeaderBytes long.
void TArrayWriter::AdoptOutput(int Fd) {
    FFile = TOwnedFile(Fd);
    FFrames = 0;
    const std::string H = Header(0, 0);
    Put(H.data(), H.size());
}

// Copies at most the room left in the block, then flushes when it is full. With a 64-byte block,
// FFill 60 and Length 10, 4 bytes fill the block and are written, and 6 wait in the buffer.
void TArrayWriter::Put(const void* Data, std::size_t Length) {
    const auto* P = static_cast<const char*>(Data);
    while (Length > 0) {
        const std::size_t N = Length < FBlockSize - FFill ? Length : FBlockSize - FFill;
        std::memcpy(FBuffer.get() + FFill, P, N);
        FFill += N;
        P += N;
        Length -= N;
        if (FFill == FBlockSize) Flush();
    }
}

// FFill is cleared only after CheckIo accepts the write, so a failed write raises with the bytes
// still counted.
void TArrayWriter::Flush() {
    if (FFill == 0) return;
    CheckIo(FileApi().Write(FFile.Get(), FBuffer.get(), FFill));
    FFill = 0;
}

// For ExportSource 1, B goes in the first byte. With A 0x10 and B 0x20, source 1 writes 0x20, and
// source 2 writes 0x10 then 0x20.
void TArrayWriter::WriteDataLine(std::uint8_t A, std::uint8_t B,
                                 const ChannelCalibration& CalibrationA,
                                 const ChannelCalibration& CalibrationB) {
    ++FFrames;
    if (!FMillivolts) {
        const char Frame[2] = {static_cast<char>(FExportSource == 1 ? B : A), static_cast<char>(B)};
        Put(Frame, FExportSource == 2 ? 2 : 1);
        return;
    }
    double Frame[2];
    int N = 0;
    if (FExportSource != 1) Frame[N++] = FValuesA.Of(A, CalibrationA);
    if (FExportSource != 0) Frame[N++] = FValuesB.Of(B, CalibrationB);
    // The in-memory double is the little-endian binary64 the format asks for on every host
    // this builds for; writer.h's text stores assume the same.
    Put(Frame, sizeof(double) * static_cast<std::size_t>(N));
}

// Handles only the data words before the first marker; the count returned tells the caller how far
// it got.
std::size_t TArrayWriter::WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                                       const ChannelCalibration& CalibrationA,
                                       const ChannelCalibration& CalibrationB) {
    const std::size_t Run = DataRunLength(Words, Count);
    if (!FMillivolts && FExportSource == 2) {
        // A data word is the frame itself, A in its low byte and B in its high byte, as a
        // little-endian host holds it.
        Put(Words, 2 * Run);
        FFrames += Run;
        return Run;
    }
    // One byte per word, placed straight into the block: word 0x2010 gives 0x20 with Shift 8 and
    // 0x10 with Shift 0.
    if (!FMillivolts) {
        const int Shift = FExportSource == 1 ? 8 : 0;
        for (std::size_t I = 0; I < Run;) {
            if (FFill == FBlockSize) Flush();
            const std::size_t N = Run - I < FBlockSize - FFill ? Run - I : FBlockSize - FFill;
            char* P = FBuffer.get() + FFill;
            for (std::size_t K = 0; K < N; ++K)
                P[K] = static_cast<char>(Words[I + K] >> Shift);
            FFill += N;
            I += N;
        }
        FFrames += Run;
        if (FFill == FBlockSize) Flush();
        return Run;
    }
    // Millivolts go one frame at a time; WriteDataLine counts each frame itself.
    for (std::size_t I = 0; I < Run; ++I)
        WriteDataLine(static_cast<std::uint8_t>(Words[I]), static_cast<std::uint8_t>(Words[I] >> 8),
                      CalibrationA, CalibrationB);
    return Run;
}

// A row counts as one frame. For each exported channel it holds the minimum, then the maximum:
// both raw channels give minA, maxA, minB, maxB.
void TArrayWriter::WriteReducedRow(const std::int64_t (&Min)[2], const std::int64_t (&Max)[2]) {
    ++FFrames;
    for (int C = 0; C < 2; ++C) {
        if ((C == 0 && FExportSource == 1) || (C == 1 && FExportSource == 0)) continue;
        for (const std::int64_t V : {Min[C], Max[C]}) {
            if (FMillivolts) {
                const double D = ThousandthsValue(V);
                Put(&D, sizeof D);
            } else {
                const char S = static_cast<char>(V);
                Put(&S, 1);
            }
        }
    }
}

void TArrayWriter::CloseOutput() {
    if (!FFile) return;
    // 1000 frames of both channels in millivolts give 1000 * 8 * 2 = 16000 bytes.
    const std::uint64_t DataBytes = FFrames * ItemBytes() * static_cast<std::uint64_t>(Channels());
    const std::string T = Trailer(DataBytes);
    const int Fd = FFile.Get();
    try {
        Put(T.data(), T.size());
        Flush();
        const std::string H = Header(FFrames, DataBytes);
        // A header of another size than the room kept for it would overwrite the data.
        if (H.size() != FHeaderBytes) throw EInOutError(EIO);
        CheckIo(FileApi().WriteAt(Fd, 0, H.data(), H.size()));
    } catch (...) {
        // Releases the file before rethrowing, and ignores what Reset reports, so the first
        // failure is the one raised.
        FFile.Reset();
        throw;
    }
    CheckIo(FFile.Reset());
}

} // namespace tracetext
