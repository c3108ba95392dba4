#include "cli/cli.h"

#include "cli/console.h"
#include "cli/options.h"
#include "cli/pending.h"
#include "cli/plan.h"
#include "cli/system.h"
#include "cli/temporaries.h"
#include "engine/arraywriter.h"
#include "engine/conversion.h"
#include "engine/fileapi.h"
#include "engine/locale.h"
#include "engine/numbertext.h"
#include "engine/reader.h"
#include "engine/samplerange.h"
#include "engine/sampletime.h"
#include "engine/writer.h"
#include "errors/errors.h"
#include "strings/strings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace tracetext {

namespace {

enum class TOutcome { Converted, Skipped, Failed };

std::string WithReason(const std::string& Message, int ErrorCode) {
    return ErrorCode != 0 ? Message + " (" + std::strerror(ErrorCode) + ")" : Message;
}

// What every job of a batch shares.
struct TBatch {
    const TOptions& Options;
    TConsole& Console;
    // The way out of the process, whether by a signal or a closed pipe: no line after it, and
    // no temporary left.
    void BeforeEnd() const {
        Console.Silence();
        TTemporaries::RemoveAllForGood();
    }
};

// What became of the parts of an earlier, longer split.
void ReportStaleParts(TConsole& Console, const std::vector<std::string>& Stale,
                      const std::vector<std::pair<std::string, std::string>>& Kept) {
    if (Stale.size() == 1)
        Console.Line("removed " + Stale[0] + ", a part of an earlier, longer split");
    else if (!Stale.empty())
        Console.Line("removed " + Stale.front() + " to " + Stale.back() + ", " +
                     std::to_string(Stale.size()) + " parts of an earlier, longer split");
    for (const auto& [Part, Namesake] : Kept)
        Console.Line("kept " + Part + ": it may be the output of " + Namesake +
                     " rather than a part of an earlier split");
}

// Decodes the input into Sink, only the range's samples when a range is given.
template <class TSink> void DecodeRange(TConversion& Run, TSink& Sink, const TOptions& Options) {
    Run.Begin();
    if (Options.From == 0 && Options.To == NoEnd) {
        const bool NoStop = false;
        Run.DecodeInto(Sink, NoStop);
        return;
    }
    // The range ends the decoding once it is over: the rest of the input is never read.
    TSampleRange<TSink> Range(Sink, Options.From, Options.To);
    Run.DecodeInto(Range, Range.Done);
}

std::unique_ptr<TArrayWriter> MakeArrayWriter(const TOptions& Options) {
    if (Options.Type == TOutputType::Npy)
        return std::make_unique<TNpyWriter>(Options.ExportSource, Options.DataFormat == 1,
                                            Options.BlockSize);
    return std::make_unique<TWavWriter>(Options.ExportSource,
                                        static_cast<std::uint32_t>(*Options.Rate->WholeHertz()),
                                        TWavWriter::RiffLimit, Options.BlockSize);
}

// Converts one job.
TOutcome Convert(const TJob& Job, const TBatch& Batch) {
    const TOptions& Options = Batch.Options;
    TConsole& Console = Batch.Console;
    const bool Split = Options.Split != 0;
    const std::string FirstOutput = Split ? PartName(Job.Output, 1) : Job.Output;
    // A split's output exists when any of its parts does.
    std::string Existing = FileApi().Exists(FirstOutput) ? FirstOutput : std::string();
    if (Split && Existing.empty() && Options.NoClobber) {
        const std::vector<std::string> Parts = ExistingParts(Job.Output);
        if (!Parts.empty()) Existing = *std::min_element(Parts.begin(), Parts.end());
    }
    if (Options.NoClobber && !Job.ToStdout() && !Existing.empty()) {
        if (!Options.Quiet) Console.Line("skipped " + Job.Input + ": " + Existing + " exists");
        Console.Finished(Job.Input);
        return TOutcome::Skipped;
    }
    TConversion Run(BufferWords, Options.BlockSize);
    if (Console.StatusLine()) {
        Run.Reader().FOnProgress = [&](TBufferedFile*, std::int32_t Percent) {
            Console.Progress(Job.Input, static_cast<int>(Percent));
        };
    }
    if (!(Job.FromStdin() ? Run.OpenStandardInput() : Run.OpenInput(Job.Input))) {
        Console.Line(
            WithReason(FormatMessage(MsgUnableToOpen, Job.Input), Run.Reader().LastError()));
        Console.Finished(Job.Input);
        return TOutcome::Failed;
    }
    if (!Job.ToStdout()) {
        const std::size_t Stale = RemoveStaleTemporaries(Job.Output, Split);
        if (Stale != 0 && !Options.Quiet)
            Console.Line("removed " + std::to_string(Stale) +
                         (Stale == 1 ? " temporary file" : " temporary files") +
                         " that a killed run left beside " + FirstOutput);
    }
    TPendingOutput Pending;
    TLineWriter& Writer = Run.Writer();
    std::unique_ptr<TArrayWriter> Array;
    std::uint64_t Part = 1;
    try {
        if (Job.ToStdout()) {
            Writer.UseStandardOutput();
        } else if (Options.Type == TOutputType::Text) {
            Writer.AdoptOutput(Pending.Create(FirstOutput, Split));
        } else {
            // Its header is filled in at the end: the file must be one that can be rewritten.
            const std::string Final = ResolveLinks(FirstOutput);
            if (FileApi().Exists(Final) && !FileApi().IsPlainFile(Final))
                throw EInOutError(ENOTSUP);
            Array = MakeArrayWriter(Options);
            Array->AdoptOutput(Pending.Create(FirstOutput, true));
        }
    } catch (const EInOutError& E) {
        const std::string Reason = E.ErrorCode() == ENOTSUP ? " (not a regular file)" : "";
        Console.Line(Reason.empty()
                         ? WithReason(FormatMessage(MsgUnableToCreate, FirstOutput), E.ErrorCode())
                         : FormatMessage(MsgUnableToCreate, FirstOutput) + Reason);
        Console.Finished(Job.Input);
        return TOutcome::Failed;
    }
    std::string Failing = Job.Input;
    if (!Array) {
        // Formatting goes on while a thread of its own writes the full blocks.
        Writer.UseWriterThread();
        // The decimal separator was set for the whole batch; -1 leaves it as it is.
        Writer.ApplyLineOptions(Options.DataFormat, Options.ExportSource, 0, -1);
        Writer.SetChannelSeparator(Options.ChannelSeparator);
        Writer.SetIndexColumn(Options.Index);
        if (Options.Rate) Writer.SetTimeColumn(&*Options.Rate);
        // A range's lines keep the numbers and times of the whole recording.
        Writer.SetFirstLineNumber(Options.From);
        if (Split) {
            // Every part stays a temporary until the last is written: the parts replace their
            // set whole.
            Writer.SetSplit(Options.Split, [&] {
                Failing = PartName(Job.Output, ++Part);
                return Pending.Create(Failing, true);
            });
        }
    }
    Console.Started(Job.Input);
    int Error = 0;
    bool Failed = false;
    try {
        if (Array) {
            DecodeRange(Run, *Array, Options);
            Run.Finish();
            Array->CloseOutput();
        } else {
            if (Options.Header) Writer.WriteHeader();
            DecodeRange(Run, Writer, Options);
            Run.Finish();
        }
        std::vector<std::pair<std::string, std::string>> Kept;
        const std::vector<std::string> Stale =
            Split ? StaleParts(Job.Output, Part + 1, Kept) : std::vector<std::string>{};
        Pending.Commit(Stale);
        if (!Options.Quiet) ReportStaleParts(Console, Stale, Kept);
    } catch (const EInOutError& E) {
        Failed = true;
        Error = E.ErrorCode();
    } catch (const Exception&) {
        Failed = true;
    }
    if (!Pending.FailedName().empty()) Failing = Pending.FailedName();
    if (Failed) {
        // The reader went away: end as other tools end, without a word.
        if (Error == EPIPE) {
            Batch.BeforeEnd();
            EndAsClosedPipe();
        }
        try {
            Writer.CloseOutput();
        } catch (const Exception&) {
            // The first failure is the one reported.
        }
        Pending.Discard();
        Console.Line(WithReason(Failing + ": " + MessageText(MsgConversionProblem), Error));
    }
    Console.Finished(Job.Input);
    return Failed ? TOutcome::Failed : TOutcome::Converted;
}

// Converts one job; running out of memory is that job's failure, and the others go on.
TOutcome ConvertOrFail(const TJob& Job, const TBatch& Batch) {
    try {
        return Convert(Job, Batch);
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

// Runs the jobs that were not refused, up to Options.Jobs at once, and gives each job's outcome.
std::vector<TOutcome> RunJobs(const std::vector<TJob>& Jobs, const TBatch& Batch) {
    std::vector<TOutcome> Outcomes(Jobs.size(), TOutcome::Failed);
    std::vector<std::size_t> Runnable;
    for (std::size_t J = 0; J < Jobs.size(); ++J) {
        if (Jobs[J].Refusal.empty())
            Runnable.push_back(J);
        else {
            Batch.Console.Line(Jobs[J].Refusal);
            Batch.Console.Finished(Jobs[J].Input);
        }
    }
    const TInterruptGuard Interrupts([&Batch] { Batch.BeforeEnd(); });
    unsigned Workers = Batch.Options.Jobs != 0 ? Batch.Options.Jobs : ProcessorsAvailable();
    Workers = static_cast<unsigned>(std::min<std::size_t>({Workers, Runnable.size(), MaxJobs}));
    std::atomic<std::size_t> Next{0};
    auto Work = [&] {
        for (std::size_t I; (I = Next++) < Runnable.size();)
            Outcomes[Runnable[I]] = ConvertOrFail(Jobs[Runnable[I]], Batch);
    };
    std::vector<std::thread> Threads;
    for (unsigned W = 1; W < Workers; ++W) {
        try {
            Threads.emplace_back(Work);
        } catch (const std::system_error&) {
            break; // fewer workers, the same jobs
        }
    }
    Work();
    for (std::thread& T : Threads)
        T.join();
    return Outcomes;
}

// The batch's last line and the exit status.
int Report(const std::vector<TOutcome>& Outcomes, const TOptions& Options) {
    std::size_t Converted = 0, Skipped = 0, Failed = 0;
    for (TOutcome O : Outcomes)
        ++(O == TOutcome::Converted ? Converted : O == TOutcome::Skipped ? Skipped : Failed);
    if (Outcomes.size() > 1 && !(Options.Quiet && Failed == 0))
        std::fprintf(stderr, "%s: %zu converted, %zu skipped, %zu failed\n", Program, Converted,
                     Skipped, Failed);
    return Failed == 0 ? 0 : 1;
}

} // namespace

// Parse, plan, run, report.
int CliMain(int argc, char** argv) {
    // Past a file size limit a write then fails, reported like a full disk, instead of the
    // process ending with the last block unwritten.
    IgnoreFileSizeLimit();
    LoadDecimalSeparatorFromLocale();
    TOptions Options;
    Options.DecimalSeparatorIndex = LocaleDecimalSeparator() == ',' ? 0 : 1;
    if (const auto Status = ParseOptions(argc, argv, Options)) return *Status;
    // Set once for the batch, before any job starts: the jobs only read it.
    DecimalSeparator = Options.DecimalSeparatorIndex == 0 ? ',' : '.';

    const std::vector<TJob> Jobs =
        MakePlan(Options.Inputs, Options.HasOutput ? std::optional(Options.Output) : std::nullopt,
                 Options.Split != 0, TypeExtension(Options.Type));
    bool WritesStdout = false;
    for (const TJob& Job : Jobs)
        WritesStdout = WritesStdout || (Job.ToStdout() && Job.Refusal.empty());
    // No status line where it would run into the data on the same terminal.
    const bool StatusLine = !Options.Quiet && IsTerminal(2) && !(WritesStdout && IsTerminal(1));
    TConsole Console(StatusLine, Jobs.size());
    const std::vector<TOutcome> Outcomes = RunJobs(Jobs, TBatch{Options, Console});
    Console.End();
    return Report(Outcomes, Options);
}

} // namespace tracetext
