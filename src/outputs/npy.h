#pragma once

#include "outputs/arrayfile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tracetext {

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

// The array of a job, or its reduced rows with Reduce; an npy file needs a regular file.
std::optional<std::string> SettleNpy(TOutputRequest& Request);
std::unique_ptr<TOutput> MakeNpy(const TOutputSettings& Settings);

} // namespace tracetext
