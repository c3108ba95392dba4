#pragma once

#include "cli/options.h"
#include "engine/calibration.h"
#include "engine/decoder.h"

#include <cstdint>
#include <optional>
#include <string>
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

// What --info tells of a recording, within the range when one is given.
struct TRecordingFacts {
    std::uint64_t Bytes = 0;
    std::uint64_t Samples = 0;
    TRecordCounts Records;
    TChannelFacts Channels[2];
    std::uint64_t TextBytes = 0; // of the text output the options ask for
    std::uint64_t Parts = 1;     // with --split
};

// Reads the opened input to its end and gathers its facts under Options; raises EInOutError
// when a read fails.
TRecordingFacts GatherFacts(TBufferedFile& Reader, const TOptions& Options);

// The facts as a block of lines, or as one JSON object on a line, for the input called Name.
std::string FactsText(const std::string& Name, const TRecordingFacts& Facts,
                      const TOptions& Options);
std::string FactsJson(const std::string& Name, const TRecordingFacts& Facts,
                      const TOptions& Options);

} // namespace tracetext
