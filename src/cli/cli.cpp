#include "cli/cli.h"

#include "cli/console.h"
#include "cli/info.h"
#include "cli/options.h"
#include "cli/pending.h"
#include "cli/picture.h"
#include "cli/plan.h"
#include "cli/system.h"
#include "cli/temporaries.h"
#include "engine/arraywriter.h"
#include "engine/conversion.h"
#include "engine/fileapi.h"
#include "engine/locale.h"
#include "engine/numbertext.h"
#include "engine/reader.h"
#include "engine/reducer.h"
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

// One reduced row as a text line: its first sample's number and time, if asked for, then each
// exported channel's smallest and largest value.
void WriteRowLine(TLineWriter& Writer, const TRowReducer::TRow& Row, const TOptions& Options) {
    char Line[256];
    char* P = Line;
    const char Separator = Options.ColumnSeparator;
    if (Options.Index) {
        P = PutUnsigned(P, Row.First);
        *P++ = Separator;
    }
    if (Options.Rate) {
        P = Options.Rate->Put(P, Row.First, Options.DecimalSeparator);
        *P++ = Separator;
    }
    bool First = true;
    for (int C = 0; C < 2; ++C) {
        if ((C == 0 && Options.ExportSource == 1) || (C == 1 && Options.ExportSource == 0))
            continue;
        for (const std::int64_t V : {Row.Min[C], Row.Max[C]}) {
            if (!First) *P++ = Separator;
            First = false;
            P = Options.DataFormat == 1 ? PutMillivoltText(P, V, Options.DecimalSeparator)
                                        : PutUnsigned(P, static_cast<std::uint64_t>(V));
        }
    }
    *P++ = '\r';
    *P++ = '\n';
    Writer.WriteLine(Line, static_cast<std::size_t>(P - Line));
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
        Run.Reader().FOnProgress = [&](TBufferedFile* Reader, std::int32_t Percent) {
            Console.Progress(Job.Input, static_cast<int>(Percent), Reader->BytesRead());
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
        } else if (Options.Type == TOutputType::Text || Options.Type == TOutputType::Svg) {
            Writer.AdoptOutput(Pending.Create(FirstOutput, Split));
        } else {
            // Its header is filled in at the end: the file must be one that can be rewritten.
            const std::string Final = ResolveLinks(FirstOutput);
            if (FileApi().Exists(Final) && !FileApi().IsPlainFile(Final))
                throw EInOutError(ENOTSUP);
            Array = MakeArrayWriter(Options);
            Array->SetReduced(Options.Reduce != 0);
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
        Writer.SetLineOptions(LineOptionsOf(Options));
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
    std::uint64_t Read = 0;
    // Closes the input, whose bytes count for the batch's pace.
    auto EndInput = [&] {
        Read = Run.Reader().BytesRead();
        Run.Finish();
    };
    try {
        if (Options.Reduce != 0) {
            Writer.SetReducedHeader(true);
            if (Options.Header && !Array) Writer.WriteHeader();
            TRowReducer Rows(Options.Reduce, Options.DataFormat == 1, Options.From,
                             [&](const TRowReducer::TRow& Row) {
                                 if (Array)
                                     Array->WriteReducedRow(Row.Min, Row.Max);
                                 else
                                     WriteRowLine(Writer, Row, Options);
                             });
            DecodeRange(Run, Rows, Options);
            Rows.Finish();
            EndInput();
            if (Array) Array->CloseOutput();
        } else if (Options.Type == TOutputType::Svg) {
            // The picture is drawn once every sample is in, then written whole.
            TPictureOptions Look;
            Look.Width = Options.Width;
            Look.Height = Options.Height;
            Look.ExportSource = Options.ExportSource;
            Look.Millivolts = Options.DataFormat == 1;
            Look.Rate = Options.Rate ? &*Options.Rate : nullptr;
            Look.Title = Job.FromStdin() ? "standard input" : BaseOf(Job.Input);
            Look.DecimalSeparator = Options.DecimalSeparator;
            Look.FirstSample = Options.From;
            TPictureWriter Picture(Look);
            DecodeRange(Run, Picture, Options);
            const std::string Document = Picture.Document();
            Writer.WriteLine(Document.data(), Document.size());
            EndInput();
        } else if (Array) {
            DecodeRange(Run, *Array, Options);
            EndInput();
            Array->CloseOutput();
        } else {
            if (Options.Header) Writer.WriteHeader();
            DecodeRange(Run, Writer, Options);
            EndInput();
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
    Console.Finished(Job.Input, Read);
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

// Runs the jobs that were not refused, up to Options.Jobs at once, each through Each, and gives
// each job's outcome.
template <class TEach>
std::vector<TOutcome> RunJobs(const std::vector<TJob>& Jobs, const TBatch& Batch, TEach&& Each) {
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
            Outcomes[Runnable[I]] = Each(Runnable[I]);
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

// The bytes of all the inputs, 0 unless every size is known: for the time a batch has left.
std::uint64_t BatchBytes(const std::vector<std::string>& Inputs) {
    std::uint64_t Sum = 0;
    for (const std::string& Input : Inputs) {
        if (IsStandardInputName(Input)) return 0;
        const int Fd = FileApi().OpenRead(Input);
        const long long Size = Fd >= 0 ? FileApi().Size(Fd) : 0;
        if (Fd >= 0) FileApi().Close(Fd);
        Sum += Size > 0 ? static_cast<std::uint64_t>(Size) : 0;
    }
    return Sum;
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
        Console.Finished(Job.Input);
        return TOutcome::Failed;
    }
    Console.Started(Job.Input);
    TOutcome Outcome = TOutcome::Converted;
    std::uint64_t Read = 0;
    try {
        const TRecordingFacts F = GatherFacts(Reader, Batch.Options);
        Read = Reader.BytesRead();
        Facts = Batch.Options.Info == TOptions::TInfo::Json
                    ? FactsJson(Job.Input, F, Batch.Options)
                    : FactsText(Job.Input, F, Batch.Options);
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

// --info: the facts of every input on standard output, in the order of the inputs.
int RunInfo(const TOptions& Options) {
    std::vector<TJob> Jobs;
    bool StdinTaken = false;
    for (const std::string& Input : Options.Inputs) {
        TJob Job{Input, "", ""};
        if (IsStandardInputName(Input)) {
            if (StdinTaken) Job.Refusal = "standard input is read by an earlier job: " + Input;
            StdinTaken = true;
        }
        Jobs.push_back(Job);
    }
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
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "%s: write error: %s\n", Program, std::strerror(errno));
        return 1;
    }
    return Report(Outcomes, Options);
}

} // namespace

// Parse, plan, run, report.
int CliMain(int argc, char** argv) {
    // Past a file size limit a write then fails, reported like a full disk, instead of the
    // process ending with the last block unwritten.
    IgnoreFileSizeLimit();
    TOptions Options;
    // The locale's, as near as the choices come.
    Options.DecimalSeparator =
        *DecimalSeparatorOfIndex(DecimalSeparatorIndex(LocaleDecimalSeparator()));
    if (const auto Status = ParseOptions(argc, argv, Options)) return *Status;

    if (Options.Info != TOptions::TInfo::None) return RunInfo(Options);
    const std::vector<TJob> Jobs =
        MakePlan(Options.Inputs, Options.HasOutput ? std::optional(Options.Output) : std::nullopt,
                 Options.Split != 0, TypeExtension(Options.Type));
    bool WritesStdout = false;
    for (const TJob& Job : Jobs)
        WritesStdout = WritesStdout || (Job.ToStdout() && Job.Refusal.empty());
    // No status line where it would run into the data on the same terminal.
    const bool StatusLine = !Options.Quiet && IsTerminal(2) && !(WritesStdout && IsTerminal(1));
    TConsole Console(StatusLine, Jobs.size());
    if (StatusLine) Console.SetBatchBytes(BatchBytes(Options.Inputs));
    const TBatch Batch{Options, Console};
    const std::vector<TOutcome> Outcomes =
        RunJobs(Jobs, Batch, [&](std::size_t J) { return ConvertOrFail(Jobs[J], Batch); });
    Console.End();
    return Report(Outcomes, Options);
}

} // namespace tracetext
