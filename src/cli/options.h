#pragma once

#include "engine/lineoptions.h"
#include "engine/sampletime.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tracetext {

// What a job writes: text lines, a NumPy array, a WAV file, a picture, text for a spreadsheet.
enum class TOutputType { Text, Npy, Wav, Svg, Csv };

// The extension of an output of that type, ".txt" for text.
const char* TypeExtension(TOutputType Type);

inline constexpr std::uint64_t NoEnd = ~std::uint64_t{0};

// What the command line asks for.
struct TOptions {
    TOutputType Type = TOutputType::Text;
    int DataFormat = 1;
    int ExportSource = 2;
    char ColumnSeparator = '\t';
    // The job's own, '.' on every machine unless -d says otherwise: the converter leaves the
    // process-wide one be.
    char DecimalSeparator = '.';
    std::string Output;
    bool HasOutput = false;
    std::string OutputDir; // the folder of every output, empty for beside its input
    bool Header = false;
    bool Index = false;
    bool Quiet = false;
    bool NoClobber = false;
    unsigned Jobs = 0; // 0: one per processor the process may use
    std::size_t BlockSize = 65536;
    std::optional<TSampleTime> Rate;
    std::uint64_t Split = 0;
    // The samples From <= i < To.
    std::uint64_t From = 0, To = NoEnd;
    // One row per Reduce samples, 0 for one per sample.
    std::uint64_t Reduce = 0;
    // With ReduceTo, the least Reduce that gives at most ReduceTo rows, counted first.
    std::uint64_t ReduceTo = 0;
    // Facts about each input instead of a conversion.
    enum class TInfo { None, Text, Json } Info = TInfo::None;
    // A picture's size.
    unsigned Width = 1200, Height = 600;
    std::vector<std::string> Inputs;
};

// The lines of a text output as Options ask for them; Options must outlive them.
TLineOptions LineOptionsOf(const TOptions& Options);

// Parses the command line into Options; a usage error's exit status (or that of --help and
// --version: 0, or 1 when standard output fails), or nothing when the jobs are to run.
std::optional<int> ParseOptions(int argc, char** argv, TOptions& Options);

} // namespace tracetext
