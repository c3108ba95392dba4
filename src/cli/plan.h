#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tracetext {

// One input of a batch and where its lines go.
struct TJob {
    std::string Input;   // "-" for standard input
    std::string Output;  // "-" for standard output; with a split, the name the parts follow
    std::string Refusal; // why the job may not run, as its message; empty when it may
    bool FromStdin() const { return Input == "-"; }
    bool ToStdout() const { return Output == "-"; }
};

// The name of part Part (from 1) of a split output, its number unpadded: "rec.txt" gives
// "rec-1.txt", ...; TPartNames makes the names of every width.
std::string PartName(const std::string& Output, std::uint64_t Part);

// Whether Input names standard input: "-", or a name of the system's for it.
bool IsStandardInputName(const std::string& Input);

// Whether Output names standard output: "-", a name of the system's for it, or the file or pipe
// it is. Writing there through the descriptor keeps the shell's offset and its append mode.
bool IsStandardOutputName(const std::string& Output);
// Whether Output is one of the system's names for standard output ("/dev/stdout", ...).
bool IsStandardOutputSystemName(const std::string& Output);
// Whether Output names standard error by one of the system's names, or is the file it is.
bool IsStandardErrorName(const std::string& Output);

// The parts of a split of Output that exist now, of any width, by name, in any order.
std::vector<std::string> ExistingParts(const std::string& Output);

// Works out every job's output before anything is created, and refuses the jobs that would
// destroy or overwrite what another needs, comparing files, not names: an output or a part that
// is one of the inputs (however spelt, links and hard links included), an output that an earlier
// job writes too, a second reading of standard input, standard output when it is the file of an
// input or of another job's output.
// Output is -o's name, if given; Split is whether outputs are split into parts; Extension takes
// the place of an input's own in its automatic output name, which is beside the input or, when
// Folder is given, in Folder. A split's parts are taken to be of any width.
std::vector<TJob> MakePlan(const std::vector<std::string>& Inputs,
                           const std::optional<std::string>& Output, bool Split,
                           const std::string& Extension = ".txt", const std::string& Folder = {});

} // namespace tracetext
