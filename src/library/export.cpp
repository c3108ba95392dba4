// An export is the converter's run on one range, as its command line would have it: the same
// parser with its words, the same output modules, the same temporary that takes its name only
// once the file is whole.
#include "library/export.h"

#include "cli/arguments.h"
#include "cli/options.h"
#include "cli/pending.h"
#include "cli/plan.h"
#include "cli/samplecount.h"
#include "errors/errors.h"
#include "files/fileapi.h"
#include "outputs/output.h"
#include "strings/strings.h"

#include <cerrno>
#include <memory>
#include <optional>

namespace tracetext {

namespace {

TExportResult Failure(tt_status Status, const std::string& Message, int Errno = 0) {
    return {Status, Message, Errno};
}

std::string WithReason(const std::string& Message, int Error) {
    return Error != 0 ? Message + " (" + ErrorText(Error) + ")" : Message;
}

// The converter's options that one file written from an open recording has no use for, and why.
struct TRefusal {
    const char* Long;
    const char* Why;
};
constexpr TRefusal Refusals[] = {
    {"output", "its file is the path given"},
    {"output-dir", "its file is the path given"},
    {"from", "its range is the from and count given"},
    {"to", "its range is the from and count given"},
    {"split", "it writes one file; export each part's range on its own"},
    {"info", "it writes a file; tt_get_facts gives the facts"},
    {"no-clobber", "it replaces its file"},
    {"jobs", "it writes one file"},
    {"quiet", "it shows nothing, and its progress goes to the callback"},
    {"help", "its options are the converter's, which tracetext-cli --help lists"},
    {"version", "tt_version gives the library's"},
};

// Why Options may not be an export's, taken apart as the converter takes its command line;
// nothing when they may.
std::optional<std::string> RefusedOption(const std::vector<std::string>& Options, bool TypeGiven) {
    std::vector<std::string> Words{"tracetext-cli"};
    Words.insert(Words.end(), Options.begin(), Options.end());
    std::vector<char*> Argv;
    for (std::string& W : Words)
        Argv.push_back(W.data());
    Argv.push_back(nullptr);
    const std::span<const TOptionName> Table = OptionTable();
    TArguments Arguments(static_cast<int>(Words.size()), Argv.data(), Table.data(), Table.size());
    while (const auto A = Arguments.Next()) {
        const std::string Long = Table[A->Option].Long;
        if (TypeGiven && Long == "type")
            return std::string("--type is not for an export: its type is the type given");
        for (const TRefusal& R : Refusals)
            if (Long == R.Long) return "--" + Long + " is not for an export: " + R.Why;
    }
    if (!Arguments.Error().empty()) return Arguments.Error();
    if (!Arguments.Operands().empty())
        return "'" + Arguments.Operands().front() +
               "' is not an option: an export's recording and file are given on their own";
    return std::nullopt;
}

// The converter's command line for the export, parsed into Options; its usage error, if any.
std::optional<std::string> ParseExport(const TRecording& R, const std::string& Path,
                                       const char* Type, std::uint64_t From, std::uint64_t Count,
                                       const std::vector<std::string>& Given, TOptions& Options) {
    if (const auto Refused = RefusedOption(Given, Type != nullptr)) return Refused;
    std::vector<std::string> Words{"tracetext-cli", "--from=" + std::to_string(From),
                                   "--to=" + std::to_string(From + Count), "--output=" + Path};
    if (Type != nullptr) Words.push_back(std::string("--type=") + Type);
    Words.insert(Words.end(), Given.begin(), Given.end());
    // Last, after any "--" of the options; a name that would read as an option reads as a name.
    Words.push_back(R.Name().starts_with("-") ? "./" + R.Name() : R.Name());
    std::vector<char*> Argv;
    for (std::string& W : Words)
        Argv.push_back(W.data());
    Argv.push_back(nullptr);
    const auto Stop = ParseCommandLine(static_cast<int>(Words.size()), Argv.data(), Options);
    if (Stop) return Stop->Text;
    // A name of standard output is written through the descriptor the converter was given.
    if (Options.Output == "-")
        return "--output " + Path + " is standard output: an export writes a file by its name";
    return std::nullopt;
}

// Why the converter would refuse to write Path for the recording: it is the recording itself,
// by any name, even one it has taken since it was opened.
std::optional<std::string> RefusedOutput(const TRecording& R, const TOptions& Options,
                                         const std::string& Path) {
    const std::vector<TJob> Plan = MakePlan({R.Name()}, Path, false, Options.Type->Extension);
    if (!Plan.front().Refusal.empty()) return Plan.front().Refusal;
    if (R.SameFileAs(FinalTarget(Path, TEndlessLinks::GiveLastReached)))
        return FormatMessage(MsgUnableToCreate, Path) + ": it is the input " + R.Name();
    return std::nullopt;
}

// Passes everything on to the output, noting whether a failure came from it rather than from
// reading the recording.
class TWatchedOutput : public TOutput {
public:
    explicit TWatchedOutput(TOutput& Output) : FOutput(Output) {}
    bool Failed = false;

    void Begin(const TOutputTarget& Target) override {
        Watch([&] { FOutput.Begin(Target); });
    }
    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) override {
        Watch([&] { FOutput.WriteDataLine(A, B, CalibrationA, CalibrationB); });
    }
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) override {
        std::size_t Taken = 0;
        Watch([&] { Taken = FOutput.WriteDataRun(Words, Count, CalibrationA, CalibrationB); });
        return Taken;
    }
    void Finish() override {
        Watch([&] { FOutput.Finish(); });
    }
    void Abandon() noexcept override { FOutput.Abandon(); }

private:
    template <class TDo> void Watch(TDo&& Do) {
        try {
            Do();
        } catch (...) {
            Failed = true;
            throw;
        }
    }
    TOutput& FOutput;
};

// One export's file: made under a temporary, fed the range, then given its name.
class TExportFile {
public:
    TExportFile(const TRecording& R, const TOptions& Options, const std::string& Path)
        : FRecording(R), FKind(*Options.Type), FPath(Path), FSettings(Options) {
        FSettings.Title = BaseOf(R.Name());
    }

    // The output made and begun on a temporary beside Path.
    TExportResult Create(std::uint64_t Count, std::uint64_t ReduceTo);
    // The range written, then the file under its name; nothing left behind otherwise.
    TExportResult Write(std::uint64_t From, std::uint64_t Count,
                        const TRecording::TProgress& Progress);

private:
    TExportResult Unable(const std::string& Name, int Error) const {
        return Failure(TT_ERROR_WRITE, WithReason(FormatMessage(MsgUnableToCreate, Name), Error),
                       Error);
    }

    const TRecording& FRecording;
    const TOutputKind& FKind;
    const std::string FPath;
    TOutputSettings FSettings;
    // Given up in the reverse order: the file is closed before its temporary goes.
    TPendingOutput FPending;
    std::unique_ptr<TOutput> FOutput;
};

TExportResult TExportFile::Create(std::uint64_t Count, std::uint64_t ReduceTo) {
    if (ReduceTo != 0) FSettings.Reduce = ReduceFor(Count, ReduceTo, FSettings.Header);
    try {
        FOutput = FKind.Make(FSettings);
        // Its header is filled in at the end: the file must be one that can be rewritten.
        const std::string Final = FinalTarget(FPath, TEndlessLinks::GiveLastReached);
        if (FKind.NeedsRegularFile && FileApi().Exists(Final) && !FileApi().IsPlainFile(Final))
            return Failure(TT_ERROR_WRITE,
                           FormatMessage(MsgUnableToCreate, FPath) + " (not a regular file)",
                           ENOTSUP);
        TOutputTarget Target;
        Target.Fd = FPending.Create(FPath, FKind.NeedsRegularFile);
        FOutput->Begin(Target);
        return {};
    } catch (const EInOutError& E) {
        return Unable(FPath, E.ErrorCode());
    }
}

TExportResult TExportFile::Write(std::uint64_t From, std::uint64_t Count,
                                 const TRecording::TProgress& Progress) {
    TWatchedOutput Watched(*FOutput);
    bool Reading = true;
    try {
        const bool Whole = FRecording.DecodeInto(From, From + Count, Watched, Progress);
        Reading = false;
        if (!Whole) {
            FOutput->Abandon();
            FPending.Discard();
            return Failure(TT_ERROR_CANCELLED, "the export to " + FPath + " was cancelled",
                           ECANCELED);
        }
        FOutput->Finish();
        FPending.Commit();
        return {};
    } catch (const EInOutError& E) {
        FOutput->Abandon();
        FPending.Discard();
        if (Reading && !Watched.Failed)
            return Failure(TT_ERROR_READ,
                           WithReason(FRecording.Name() + ": " + MessageText(MsgConversionProblem),
                                      E.ErrorCode()),
                           E.ErrorCode());
        return Unable(FPending.FailedName().empty() ? FPath : FPending.FailedName(), E.ErrorCode());
    }
}

} // namespace

TExportResult ExportRange(const TRecording& R, const std::string& Path, const char* Type,
                          std::uint64_t From, std::uint64_t Count,
                          const std::vector<std::string>& Options,
                          const TRecording::TProgress& Progress) {
    if (Path.empty()) return Failure(TT_ERROR_ARGUMENT, "no file name");
    TOptions Parsed;
    if (const auto Wrong = ParseExport(R, Path, Type, From, Count, Options, Parsed))
        return Failure(TT_ERROR_ARGUMENT, *Wrong);
    if (const auto Refused = RefusedOutput(R, Parsed, Path))
        return Failure(TT_ERROR_ARGUMENT, *Refused);
    TExportFile File(R, Parsed, Path);
    if (TExportResult Made = File.Create(Count, Parsed.ReduceTo); Made.Status != TT_OK) return Made;
    return File.Write(From, Count, Progress);
}

} // namespace tracetext
