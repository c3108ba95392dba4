#pragma once

#include "outputs/arrayfile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tracetext {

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

// A sound of the samples at the rate given, which it needs; a regular file too.
std::optional<std::string> SettleWav(TOutputRequest& Request);
std::unique_ptr<TOutput> MakeWav(const TOutputSettings& Settings);

} // namespace tracetext
