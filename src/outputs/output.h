#pragma once

#include "engine/calibration.h"
#include "engine/exportoptions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace tracetext {

// Everything an output is made with: what to export, and the choices of the types that have them.
struct TOutputSettings {
    TExportOptions Export;
    bool Header = false;           // a first line naming the columns (text and rows)
    std::uint64_t Split = 0;       // at most this many lines a file, the header counted; 0: one
    std::uint64_t Reduce = 0;      // one row per this many samples; 0: one line per sample
    std::uint64_t FirstSample = 0; // the recording's number of the first sample fed
    unsigned Width = 1200, Height = 600; // a picture's, in pixels
    std::string Title;                   // a picture's: the recording's name
    std::size_t BlockSize = 65536;       // bytes a write
};

// Where an output's bytes go.
struct TOutputTarget {
    int Fd = -1;       // open for writing
    bool Owned = true; // closed at the end; standard output is only flushed
    // A split's next part, open for writing; it raises when it cannot be made.
    std::function<int()> NextPart;
};

// One job's output of any type: begun on its file, fed the decoded data words with the
// calibrations in force, finished. The decoder, the range and the job never ask which type it is.
class TOutput {
public:
    // One still open is closed, any failure swallowed.
    virtual ~TOutput() = default;
    // Starts writing to Target; raises EInOutError when the first bytes cannot be written.
    virtual void Begin(const TOutputTarget& Target) = 0;
    virtual void WriteDataLine(std::uint8_t A, std::uint8_t B,
                               const ChannelCalibration& CalibrationA,
                               const ChannelCalibration& CalibrationB) = 0;
    // Takes the data words at the front of Words, up to the first marker; how many, which may
    // be fewer, even none (a split's full part): the next word then comes by WriteDataLine, as
    // the decoder hands it.
    virtual std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                                     const ChannelCalibration& CalibrationA,
                                     const ChannelCalibration& CalibrationB) = 0;
    // Writes what is left, fills in what only the end knows and closes; raises EInOutError when
    // any of it fails.
    virtual void Finish() = 0;
    // After a failure: closes without raising. What a text output holds is written out first,
    // as on a close; its file is then the caller's to discard.
    virtual void Abandon() noexcept = 0;
};

// What a user asked of an output, as far as its type's rules need to tell what is wrong.
struct TOutputRequest {
    explicit TOutputRequest(TOutputSettings& S) : Settings(S) {}
    TOutputSettings& Settings; // completed with the type's defaults
    bool FormatGiven = false, SeparatorGiven = false, DecimalGiven = false, SizeGiven = false;
    std::string RateAsGiven; // empty when not given
    bool ToStandardOutput = false;
};

// One output type: its names, its needs and its rules, and how its output is made.
struct TOutputKind {
    const char* Name;      // as -t takes it
    const char* Extension; // with its dot
    // Sizes written at the start once the end is known: a regular file, never standard output.
    bool NeedsRegularFile;
    bool TakesRows; // --reduce and --reduce-to
    bool AlwaysHeader;
    // Completes the request's settings with the type's defaults and checks the options given;
    // what is wrong, in the words of a usage error, or nothing.
    std::optional<std::string> (*Settle)(TOutputRequest& Request);
    std::unique_ptr<TOutput> (*Make)(const TOutputSettings& Settings);
};

// Every type, text first: the order in which the help names them.
std::span<const TOutputKind> OutputKinds();
// The type of that name, nullptr for none.
const TOutputKind* OutputKindNamed(const std::string& Name);
const TOutputKind& TextKind();
// "text, csv and npy": the names of the types that take rows.
std::string RowTypeNames();
// "text (.txt), csv, npy, wav and svg": every type, as a refusal of another format lists them.
std::string TypeNames();

// Columns of numbers with a decimal comma cannot be separated by commas: what is wrong, if so.
std::optional<std::string> CommaBesideComma(const TExportOptions& Export);

} // namespace tracetext
