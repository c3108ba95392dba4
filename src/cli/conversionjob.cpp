#include "cli/conversionjob.h"

#include "cli/partnames.h"
#include "cli/pending.h"
#include "cli/samplecount.h"
#include "cli/system.h"
#include "engine/conversion.h"
#include "engine/reducer.h"
#include "engine/samplerange.h"
#include "errors/errors.h"
#include "files/fileapi.h"
#include "outputs/output.h"
#include "outputs/text.h"
#include "strings/strings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tracetext {

namespace {

// What became of the parts of earlier splits: a longer one's of the same width, and those of
// other widths, an earlier version's unpadded ones among them.
void ReportStaleParts(TConsole& Console, const std::vector<TStaleRun>& Runs,
                      const std::vector<std::pair<std::string, std::string>>& Kept,
                      const std::vector<std::pair<std::string, int>>& Unremoved) {
    for (const TStaleRun& Run : Runs) {
        // Only what is gone; what could not be removed is said as a failure of its own.
        std::vector<std::string> Stale;
        for (const std::string& Part : Run.Parts)
            if (std::none_of(Unremoved.begin(), Unremoved.end(),
                             [&](const auto& U) { return U.first == Part; }))
                Stale.push_back(Part);
        if (Stale.empty()) continue;
        const std::string Split =
            Run.OtherWidth ? "earlier split numbered otherwise" : "earlier, longer split";
        // A run with a gap is no range: each of it is said alone.
        if (Stale.size() == 1 || Stale.size() != Run.Parts.size())
            for (const std::string& Part : Stale)
                Console.Line("removed " + Part + ", a part of an " + Split);
        else
            Console.Line("removed " + Stale.front() + " to " + Stale.back() + ", " +
                         std::to_string(Stale.size()) + " parts of an " + Split);
    }
    for (const auto& [Part, Namesake] : Kept)
        Console.Line("kept " + Part + ": it may be the output of " + Namesake +
                     " rather than a part of an earlier split");
}

// Decodes the input into Output, only the range's samples when a range is given.
void DecodeRange(TDecoding& Run, TOutput& Output, const TOptions& Options) {
    Run.Begin();
    if (Options.From == 0 && Options.To == NoEnd) {
        const bool NoStop = false;
        Run.DecodeInto(Output, NoStop);
        return;
    }
    // The range ends the decoding once it is over: the rest of the input is never read.
    TSampleRange<TOutput> Range(Output, Options.From, Options.To);
    Run.DecodeInto(Range, Range.Done);
}

// One job's conversion, step by step; each step that can fail says so on the console.
class TConversionJob {
public:
    TConversionJob(const TJob& Job, const TBatch& Batch)
        : FJob(Job), FBatch(Batch), FOptions(Batch.Options), FConsole(Batch.Console),
          FSplit(FOptions.Split != 0), FSettings(FOptions), FNames(Job.Output),
          FFailing(Job.Input) {
        FSettings.Title = Job.FromStdin() ? "standard input" : BaseOf(Job.Input);
    }
    TConversionJob(const TConversionJob&) = delete;
    TConversionJob& operator=(const TConversionJob&) = delete;

    TOutcome Run();

private:
    // With -n: whether the output, or any part of a split, exists already.
    bool SkippedAsExisting();
    bool OpenInput();
    // The range's samples counted first, when a split's width or --reduce-to needs them.
    bool CountFirst();
    // Says why the job ends before its work, and counts it done; false.
    bool EndBefore(const std::string& Message);
    // The file the output begins with: the output, or a split's first part.
    std::string FirstOutput() const { return FSplit ? FNames.Name(1) : FJob.Output; }
    // What a killed run left beside the output.
    void RemoveStaleTemporaries();
    // The output made and begun on its file.
    bool CreateOutput();
    // A split's next part, once the one before is full.
    int NextPart();
    // Decodes the input into the output, which it closes; raises as the writing fails.
    void Write();
    // Closes the input, whose bytes count for the batch's pace.
    void EndInput();
    // The output's temporaries take their names, and stale parts of a longer split go.
    void Commit();
    // The output dropped and the failure said; a closed pipe ends the process.
    void EndFailed(int Error);

    const TJob& FJob;
    const TBatch& FBatch;
    const TOptions& FOptions;
    TConsole& FConsole;
    const bool FSplit;
    TOutputSettings FSettings; // the options', with this job's rows and title
    TPartNames FNames;         // a split's, once its width is known
    // Made once the job is known to run; given up in the reverse order of these.
    std::optional<TDecoding> FRun;
    TPendingOutput FPending;
    std::unique_ptr<TOutput> FOutput;
    std::uint64_t FPart = 1;
    std::string FFailing;    // the file a failure is reported for
    bool FLeftStale = false; // an old part that could not be removed stays beside the new set
    std::uint64_t FRead = 0;
};

TOutcome TConversionJob::Run() {
    if (SkippedAsExisting()) return TOutcome::Skipped;
    FRun.emplace(BufferWords);
    if (!OpenInput() || !CountFirst()) return TOutcome::Failed;
    RemoveStaleTemporaries();
    if (!CreateOutput()) return TOutcome::Failed;
    FConsole.Started(FJob.Input);
    int Error = 0;
    bool Failed = false;
    try {
        Write();
        Commit();
    } catch (const EInOutError& E) {
        Failed = true;
        Error = E.ErrorCode();
    } catch (const Exception&) {
        Failed = true;
    }
    if (!FPending.FailedName().empty()) FFailing = FPending.FailedName();
    if (Failed) EndFailed(Error);
    FConsole.Finished(FJob.Input, FRead);
    return Failed || FLeftStale ? TOutcome::Failed : TOutcome::Converted;
}

bool TConversionJob::SkippedAsExisting() {
    // A split's output exists when any of its parts does.
    const std::string First = FirstOutput();
    std::string Existing = FileApi().Exists(First) ? First : std::string();
    if (FSplit && Existing.empty() && FOptions.NoClobber) {
        const std::vector<std::string> Parts = ExistingParts(FJob.Output);
        if (!Parts.empty()) Existing = *std::min_element(Parts.begin(), Parts.end());
    }
    if (!FOptions.NoClobber || FJob.ToStdout() || Existing.empty()) return false;
    if (!FOptions.Quiet) FConsole.Line("skipped " + FJob.Input + ": " + Existing + " exists");
    FConsole.Finished(FJob.Input);
    return true;
}

bool TConversionJob::OpenInput() {
    if (FConsole.StatusLine()) {
        FRun->Reader().FOnProgress = [this](TBufferedFile* Reader, std::int32_t Percent) {
            FConsole.Progress(FJob.Input, static_cast<int>(Percent), Reader->BytesRead());
        };
    }
    if (FJob.FromStdin() ? FRun->OpenStandardInput() : FRun->OpenInput(FJob.Input)) return true;
    return EndBefore(
        WithReason(FormatMessage(MsgUnableToOpen, FJob.Input), FRun->Reader().LastError()));
}

bool TConversionJob::EndBefore(const std::string& Message) {
    FConsole.Line(Message);
    FConsole.Finished(FJob.Input);
    return false;
}

bool TConversionJob::CountFirst() {
    if (!FSplit && FOptions.ReduceTo == 0) return true;
    // Only a file can be read twice; a pipe's parts are numbered without zeros.
    const bool Countable = !IsStandardInputName(FJob.Input) &&
                           FileApi().IsPlainFile(FinalTarget(FJob.Input, TEndlessLinks::GiveName));
    if (!Countable && FOptions.ReduceTo == 0) return true;
    if (!Countable)
        return EndBefore(FJob.Input + ": --reduce-to counts the samples first, which a pipe cannot "
                                      "be read twice for: use --reduce=N");
    int Error = 0;
    std::optional<std::uint64_t> Samples;
    try {
        Samples = CountSamples(FJob.Input, FOptions.From, FOptions.To, Error);
    } catch (const EInOutError& E) {
        return EndBefore(
            WithReason(FJob.Input + ": " + MessageText(MsgConversionProblem), E.ErrorCode()));
    }
    if (!Samples) return EndBefore(WithReason(FormatMessage(MsgUnableToOpen, FJob.Input), Error));
    if (FOptions.ReduceTo != 0)
        FSettings.Reduce = ReduceFor(*Samples, FOptions.ReduceTo, FOptions.Header);
    if (FSplit) {
        const std::uint64_t Reduce = FSettings.Reduce;
        const std::uint64_t Lines = Reduce != 0 ? (*Samples + Reduce - 1) / Reduce : *Samples;
        const std::uint64_t Parts = PartsOf(Lines, FOptions.Split, FOptions.Header);
        FNames = TPartNames(FJob.Output, TPartNames::WidthFor(Parts));
    }
    return true;
}

void TConversionJob::RemoveStaleTemporaries() {
    if (FJob.ToStdout()) return;
    const std::size_t Stale = tracetext::RemoveStaleTemporaries(FJob.Output, FSplit);
    if (Stale != 0 && !FOptions.Quiet)
        FConsole.Line("removed " + std::to_string(Stale) +
                      (Stale == 1 ? " temporary file" : " temporary files") +
                      " that a killed run left beside " + FirstOutput());
}

bool TConversionJob::CreateOutput() {
    const TOutputKind& Kind = *FOptions.Type;
    try {
        FOutput = Kind.Make(FSettings);
        TOutputTarget Target;
        if (FJob.ToStdout()) {
            Target.Fd = StandardOutput;
            Target.Owned = false;
        } else {
            // Its header is filled in at the end: the file must be one that can be rewritten.
            const std::string Final = FinalTarget(FirstOutput(), TEndlessLinks::GiveLastReached);
            if (Kind.NeedsRegularFile && FileApi().Exists(Final) && !FileApi().IsPlainFile(Final))
                throw EInOutError(ENOTSUP);
            Target.Fd = FPending.Create(FirstOutput(), FSplit || Kind.NeedsRegularFile);
        }
        // Every part stays a temporary until the last is written: the parts replace their set
        // whole.
        if (FSplit) Target.NextPart = [this] { return NextPart(); };
        FOutput->Begin(Target);
        return true;
    } catch (const EInOutError& E) {
        const std::string Unable = FormatMessage(MsgUnableToCreate, FirstOutput());
        return EndBefore(E.ErrorCode() == ENOTSUP ? Unable + " (not a regular file)"
                                                  : WithReason(Unable, E.ErrorCode()));
    }
}

int TConversionJob::NextPart() {
    FFailing = FNames.Name(++FPart);
    return FPending.Create(FFailing, true);
}

void TConversionJob::Write() {
    DecodeRange(*FRun, *FOutput, FOptions);
    EndInput();
    FOutput->Finish();
}

void TConversionJob::EndInput() {
    FRead = FRun->Reader().BytesRead();
    FRun->CloseInput();
}

void TConversionJob::Commit() {
    std::vector<std::pair<std::string, std::string>> Kept;
    const std::vector<TStaleRun> Runs =
        FSplit ? StaleParts(FJob.Output, FNames.Width(), FPart, Kept) : std::vector<TStaleRun>{};
    std::vector<std::string> Stale;
    for (const TStaleRun& Run : Runs)
        Stale.insert(Stale.end(), Run.Parts.begin(), Run.Parts.end());
    const std::vector<std::pair<std::string, int>> Unremoved = FPending.Commit(Stale);
    if (!FOptions.Quiet) ReportStaleParts(FConsole, Runs, Kept, Unremoved);
    // The new set is whole, but an old part beside it would be taken for one of its own.
    for (const auto& [Part, Error] : Unremoved)
        FConsole.Line(
            WithReason("Unable to remove " + Part + ", a part of an earlier split", Error));
    FLeftStale = !Unremoved.empty();
}

void TConversionJob::EndFailed(int Error) {
    // The reader went away: end as other tools end, without a word.
    if (Error == EPIPE) {
        FBatch.BeforeEnd();
        EndAsClosedPipe();
    }
    // The first failure is the one reported.
    FOutput->Abandon();
    FPending.Discard();
    // Another program holding the file is neither a full disk nor a corrupted source.
    FConsole.Line(Error == EBUSY
                      ? WithReason(FormatMessage(MsgUnableToCreate, FFailing), Error)
                      : WithReason(FFailing + ": " + MessageText(MsgConversionProblem), Error));
}

} // namespace

TOutcome ConvertOrFail(const TJob& Job, const TBatch& Batch) {
    try {
        return TConversionJob(Job, Batch).Run();
    } catch (const std::bad_alloc&) {
        // Its files are gone with the job's objects.
    }
    try {
        Batch.Console.Line("Not enough memory for " + Job.Input);
    } catch (const std::bad_alloc&) {
        std::fputs("tracetext-cli: Not enough memory\n", stderr);
    }
    Batch.Console.Finished(Job.Input);
    return TOutcome::Failed;
}

} // namespace tracetext
