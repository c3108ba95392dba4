#pragma once

#include "engine/calibration.h"
#include "engine/decoder.h"
#include "outputs/output.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tracetext {

// One channel's part of a recording's facts.
struct TChannelFacts {
    struct TChange {
        std::uint64_t Sample;
        ChannelCalibration Calibration;
    };
    std::uint64_t Changes = 0;  // samples whose calibration is not the one before them
    std::vector<TChange> First; // the first ten of them
    std::optional<int> MinSample, MaxSample;
    std::optional<std::int64_t> MinThousandths, MaxThousandths;
};

// What a recording holds, within the range when one is given.
struct TRecordingFacts {
    std::uint64_t Bytes = 0;
    std::uint64_t Samples = 0;
    TRecordCounts Records;
    TChannelFacts Channels[2];
    std::uint64_t TextBytes = 0; // of the text output Settings ask for
    std::uint64_t Parts = 1;     // with a split
};

// Reads the opened input to its end and gathers its facts for the samples Settings.FirstSample
// <= i < To, the text's size as Settings would write it; raises EInOutError when a read fails.
TRecordingFacts GatherFacts(TBufferedFile& Reader, const TOutputSettings& Settings,
                            std::uint64_t To);

} // namespace tracetext
