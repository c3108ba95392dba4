#pragma once

#include "engine/calibrationvalues.h"
#include "files/ownedfile.h"
#include "outputs/output.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tracetext {

// The rules that npy and wav files share, in the words of a usage error: one array in one
// regular file. What says what the type holds ("an npy file holds one array"), AFile names it.
std::optional<std::string> CheckArrayFile(const TOutputRequest& Request, const std::string& What,
                                          const std::string& AFile);
// Refuses reduced rows for a type that does not take them, and a picture's size for any other.
std::optional<std::string> RefuseRows(const TOutputRequest& Request);
std::optional<std::string> RefuseSize(const TOutputRequest& Request);

// Appends Value to S as a little-endian field of Bytes bytes, whatever the host's order.
void PutLe(std::string& S, std::uint64_t Value, int Bytes);

// Owns a binary output of one frame per data word: each exported channel's raw sample (one
// byte) or its millivolt value (a little-endian double, the one nearest to what the text output
// writes). The header, whose sizes are known only at the end, has room reserved at the start and
// is filled in when the output is closed.
class TArrayWriter : public TOutput {
public:
    // ExportSource: 0 channel A, 1 channel B, 2 both (A first). HeaderBytes: the header's fixed
    // size.
    TArrayWriter(int ExportSource, bool Millivolts, std::size_t HeaderBytes,
                 std::size_t BlockSize = 65536);
    // Closes a file still open, swallowing any failure.
    ~TArrayWriter() override;
    TArrayWriter(const TArrayWriter&) = delete;
    TArrayWriter& operator=(const TArrayWriter&) = delete;

    // Takes over Fd, a regular file open for writing, and writes a provisional header.
    void AdoptOutput(int Fd);
    void Begin(const TOutputTarget& Target) override { AdoptOutput(Target.Fd); }
    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) override;
    // The frames of the data words at the front of Words, up to the first marker; how many.
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) override;
    // Instead of samples: rows of each exported channel's smallest and largest value, raw samples
    // or thousandths of a millivolt; a row has twice the columns a frame has.
    void SetReduced(bool On) { FReduced = On; }
    void WriteReducedRow(const std::int64_t (&Min)[2], const std::int64_t (&Max)[2]);
    // Writes out the data and the trailer, fills in the header and closes the file; raises
    // EInOutError when any of it fails.
    void CloseOutput();
    void Finish() override { CloseOutput(); }
    void Abandon() noexcept override { FFile.Reset(); }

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
    TMillivoltCache FValuesA, FValuesB;
};

} // namespace tracetext
