#pragma once

#include "engine/calibration.h"
#include "files/ownedfile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tracetext {

// Owns a binary output of one frame per data word: each exported channel's raw sample (one
// byte) or its millivolt value (a little-endian double, the one nearest to what the text output
// writes). The header, whose sizes are known only at the end, has room reserved at the start and
// is filled in when the output is closed. The same calls as TLineWriter's feed it.
class TArrayWriter {
public:
    // ExportSource: 0 channel A, 1 channel B, 2 both (A first). HeaderBytes: the header's fixed
    // size.
    TArrayWriter(int ExportSource, bool Millivolts, std::size_t HeaderBytes,
                 std::size_t BlockSize = 65536);
    // Closes a file still open, swallowing any failure.
    virtual ~TArrayWriter();
    TArrayWriter(const TArrayWriter&) = delete;
    TArrayWriter& operator=(const TArrayWriter&) = delete;

    // Takes over Fd, a regular file open for writing, and writes a provisional header.
    void AdoptOutput(int Fd);
    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB);
    // The frames of the data words at the front of Words, up to the first marker; how many.
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB);
    // Instead of samples: rows of each exported channel's smallest and largest value, raw samples
    // or thousandths of a millivolt; a row has twice the columns a frame has.
    void SetReduced(bool On) { FReduced = On; }
    void WriteReducedRow(const std::int64_t (&Min)[2], const std::int64_t (&Max)[2]);
    // Writes out the data and the trailer, fills in the header and closes the file; raises
    // EInOutError when any of it fails.
    void CloseOutput();

    std::uint64_t Frames() const { return FFrames; }
    // Values a frame (or a row) holds.
    int Channels() const { return (FExportSource == 2 ? 2 : 1) * (FReduced ? 2 : 1); }
    std::size_t ItemBytes() const { return FMillivolts ? 8 : 1; }

protected:
    // The header for Frames frames of DataBytes bytes in all; exactly HeaderBytes long.
    virtual std::string Header(std::uint64_t Frames, std::uint64_t DataBytes) const = 0;
    // What follows the data, if anything.
    virtual std::string Trailer(std::uint64_t) const { return {}; }

private:
    // The values of one channel's samples under its current calibration, made on demand.
    struct TValues {
        ChannelCalibration Calibration{0, -1.0}; // none a record can set
        std::uint32_t Generation = 1;
        std::uint32_t Tags[256] = {};
        double Values[256];
        double Of(std::uint8_t Sample, const ChannelCalibration& C);
    };
    void Put(const void* Data, std::size_t Length);
    void Flush();

    const int FExportSource;
    const bool FMillivolts;
    const std::size_t FHeaderBytes;
    const std::size_t FBlockSize;
    std::unique_ptr<char[]> FBuffer;
    std::size_t FFill = 0;
    TOwnedFile FFile;
    std::uint64_t FFrames = 0;
    bool FReduced = false;
    TValues FValuesA, FValuesB;
};

// A NumPy array file, format 1.0: uint8 samples or float64 millivolts, shape (n,) for one
// channel or (n, 2) for both; reduced rows (n, 2) or (n, 4).
class TNpyWriter : public TArrayWriter {
public:
    // A multiple of 64 with room for any shape.
    static constexpr std::size_t HeaderSize = 128;
    TNpyWriter(int ExportSource, bool Millivolts, std::size_t BlockSize = 65536)
        : TArrayWriter(ExportSource, Millivolts, HeaderSize, BlockSize) {}

protected:
    std::string Header(std::uint64_t Frames, std::uint64_t DataBytes) const override;
};

// A WAV file of 8-bit unsigned PCM, mono or stereo (A left, B right), that becomes RF64 when its
// size passes what the RIFF sizes hold.
class TWavWriter : public TArrayWriter {
public:
    // RIFF, WAVE, a JUNK chunk of 28 bytes that RF64 turns into ds64, fmt and data.
    static constexpr std::size_t HeaderSize = 80;
    // The largest RIFF size (the file's size less 8) a plain RIFF file may have.
    static constexpr std::uint64_t RiffLimit = 0xFFFFFFFFu;
    TWavWriter(int ExportSource, std::uint32_t Rate, std::uint64_t Limit = RiffLimit,
               std::size_t BlockSize = 65536)
        : TArrayWriter(ExportSource, false, HeaderSize, BlockSize), FRate(Rate), FLimit(Limit) {}

protected:
    std::string Header(std::uint64_t Frames, std::uint64_t DataBytes) const override;
    std::string Trailer(std::uint64_t DataBytes) const override;

private:
    std::uint32_t FRate;
    std::uint64_t FLimit;
};

} // namespace tracetext
