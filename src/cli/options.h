#pragma once

#include "cli/arguments.h"
#include "outputs/output.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tracetext {

inline constexpr std::uint64_t NoEnd = ~std::uint64_t{0};

// What the command line asks for: the settings of every output, and how the jobs run.
struct TOptions : TOutputSettings {
    // The converter's own defaults: millivolts of both channels, '.' on every machine unless -d
    // says otherwise (the converter leaves the process-wide separator be).
    TOptions() {
        Export.DataFormat = 1;
        Export.ExportSource = 2;
        Export.DecimalSeparator = '.';
    }
    const TOutputKind* Type = &TextKind(); // chosen once, by -t or -o's extension
    std::string Output;
    bool HasOutput = false;
    std::string OutputDir; // the folder of every output, empty for beside its input
    bool Quiet = false;
    bool NoClobber = false;
    unsigned Jobs = 0; // 0: one per processor the process may use
    // The samples From <= i < To.
    std::uint64_t From = 0, To = NoEnd;
    // With ReduceTo, the least Reduce that gives at most ReduceTo rows, counted first.
    std::uint64_t ReduceTo = 0;
    // Facts about each input instead of a conversion.
    enum class TInfo { None, Text, Json } Info = TInfo::None;
    std::vector<std::string> Inputs;
};

// Every option the command line takes, in the order the help lists them.
std::span<const TOptionName> OptionTable();

// What ends the parsing before any job: a usage error, or the text --help or --version shows.
struct TParseStop {
    enum class TKind { Usage, Show } Kind;
    std::string Text; // a usage error's words, without the program's name; the text shown
};

// Parses the command line into Options and writes nothing: what stops it, or nothing when the
// jobs are to run. The first rule broken is the one said.
std::optional<TParseStop> ParseCommandLine(int argc, char** argv, TOptions& Options);

// Parses the command line into Options; a usage error's exit status (or that of --help and
// --version: 0, or 1 when standard output fails), or nothing when the jobs are to run.
std::optional<int> ParseOptions(int argc, char** argv, TOptions& Options);

} // namespace tracetext
