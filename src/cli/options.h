#pragma once

#include "engine/sampletime.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tracetext {

// What the command line asks for.
struct TOptions {
    int DataFormat = 1;
    int ExportSource = 2;
    char ChannelSeparator = '\t';
    int DecimalSeparatorIndex = 1;
    std::string Output;
    bool HasOutput = false;
    bool Header = false;
    bool Index = false;
    bool Quiet = false;
    bool NoClobber = false;
    unsigned Jobs = 0; // 0: one per processor the process may use
    std::size_t BlockSize = 65536;
    std::optional<TSampleTime> Rate;
    std::uint64_t Split = 0;
    std::vector<std::string> Inputs;
};

// Parses the command line into Options; a usage error's exit status (or that of --help and
// --version: 0, or 1 when standard output fails), or nothing when the jobs are to run.
std::optional<int> ParseOptions(int argc, char** argv, TOptions& Options);

} // namespace tracetext
