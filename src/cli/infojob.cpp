/*
 * Runs --info: one job per input, each reading its input once through a buffered reader to gather
 * facts, which are formatted as text or JSON into that job's own string. The strings reach
 * standard output only after every job has ended, in input order, so jobs that run side by side
 * never mix their output. Each failure is said on the console and counts toward the exit status.
 */
#include "cli/infojob.h"

#include "cli/batch.h"
#include "cli/info.h"
#include "cli/samplecount.h"
#include "cli/system.h"
#include "engine/reader.h"
#include "errors/errors.h"
#include "strings/strings.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace tracetext {

namespace {

// Options with --reduce-to's rows settled by a first count of the input's samples, into Own.
const TOptions& Reduced(const TJob& Job, const TOptions& Options, std::optional<TOptions>& Own) {
    // Without --reduce-to, the shared options serve as they are. Otherwise the samples between
    // From and To are counted in a first pass, and a copy with Reduce filled in is kept in Own,
    // which the caller holds so the returned reference stays valid.
    if (Options.ReduceTo == 0) return Options;
    int Error = 0;
    const auto Samples = CountSamples(Job.Input, Options.From, Options.To, Error);
    // A failed count becomes an EInOutError, which Gather reports as this input's failure.
    if (!Samples) throw EInOutError(Error);
    Own = Options;
    Own->Reduce = ReduceFor(*Samples, Options.ReduceTo, Options.Header);
    return *Own;
}

// The facts of one input, or its failure said on the console.
TOutcome Gather(const TJob& Job, const TBatch& Batch, std::string& Facts) {
    TBufferedFile Reader(BufferWords);
    TConsole& Console = Batch.Console;
    if (Console.StatusLine())
        Reader.FOnProgress = [&](TBufferedFile* From, std::int32_t Percent) {
            Console.Progress(Job.Input, static_cast<int>(Percent), From->BytesRead());
        };
    if (!(Job.FromStdin() ? Reader.OpenStandardInput() : Reader.Open(Job.Input))) {
        Console.Line(WithReason(FormatMessage(MsgUnableToOpen, Job.Input), Reader.LastError()));
        // An input that does not open is finished at once, with no byte count.
        Console.Finished(Job.Input);
        return TOutcome::Failed;
    }
    Console.Started(Job.Input);
    TOutcome Outcome = TOutcome::Converted;
    std::uint64_t Read = 0;
    try {
        std::optional<TOptions> Own;
        const TOptions& Options = Reduced(Job, Batch.Options, Own);
        const TRecordingFacts F = GatherFacts(Reader, Options, Options.To);
        // The byte count is taken only after a successful gather; a failed job reports 0 bytes
        // read.
        Read = Reader.BytesRead();
        Facts = Options.Info == TOptions::TInfo::Json ? FactsJson(Job.Input, F, Options)
                                                      : FactsText(Job.Input, F, Options);
    } catch (const EInOutError& E) {
        Console.Line(
            WithReason(Job.Input + ": " + MessageText(MsgConversionProblem), E.ErrorCode()));
        Outcome = TOutcome::Failed;
    } catch (const std::bad_alloc&) {
        Console.Line("Not enough memory for " + Job.Input);
        Outcome = TOutcome::Failed;
    }
    Console.Finished(Job.Input, Read);
    return Outcome;
}

// A job per input, all but the first reading of standard input allowed.
std::vector<TJob> InfoJobs(const std::vector<std::string>& Inputs) {
    std::vector<TJob> Jobs;
    bool StdinTaken = false;
    for (const std::string& Input : Inputs) {
        TJob Job{Input, "", ""};
        if (IsStandardInputName(Input)) {
            // Standard input can be read only once, so every later name of it gets a refusal while
            // the first one runs.
            if (StdinTaken) Job.Refusal = "standard input is read by an earlier job: " + Input;
            StdinTaken = true;
        }
        Jobs.push_back(Job);
    }
    return Jobs;
}

} // namespace

int RunInfo(const TOptions& Options) {
    const std::vector<TJob> Jobs = InfoJobs(Options.Inputs);
    // The status line is shown only when standard error is a terminal and standard output is not,
    // so progress and facts never share one screen.
    const bool StatusLine = !Options.Quiet && IsTerminal(2) && !IsTerminal(1);
    TConsole Console(StatusLine, Jobs.size());
    if (StatusLine) Console.SetBatchBytes(BatchBytes(Options.Inputs));
    const TBatch Batch{Options, Console};
    std::vector<std::string> Facts(Jobs.size());
    const std::vector<TOutcome> Outcomes =
        RunJobs(Jobs, Batch, [&](std::size_t J) { return Gather(Jobs[J], Batch, Facts[J]); });
    Console.End();
    for (const std::string& F : Facts)
        std::fputs(F.c_str(), stdout);
    // A failed flush ends with status 1, whatever the jobs' outcomes were.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: write error: %s\n", Program, std::strerror(errno));
        return 1;
    }
    return Report(Outcomes, Options);
}

} // namespace tracetext
