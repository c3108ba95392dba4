#include "cli/cli.h"

#include "cli/console.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/system.h"
#include "engine/conversion.h"
#include "engine/fileapi.h"
#include "engine/locale.h"
#include "engine/numbertext.h"
#include "engine/reader.h"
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
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tracetext {

namespace {

// A file being written under a temporary name, which takes its name only when complete.
class TPendingFile {
public:
    explicit TPendingFile(unsigned Slot) : FSlot(Slot) {}
    ~TPendingFile() { Discard(); }
    TPendingFile(const TPendingFile&) = delete;
    TPendingFile& operator=(const TPendingFile&) = delete;

    // Creates the temporary for Name; raises EInOutError when it cannot. A name that is a device,
    // a pipe or a link is written in place: replacing it would destroy what it stands for.
    int Create(const std::string& Name) {
        if (FileApi().Exists(Name) && !FileApi().IsPlainFile(Name)) {
            const int Fd = FileApi().Create(Name);
            CheckIo(Fd);
            return Fd;
        }
        std::string Temp;
        const int Fd = FileApi().CreateTemporary(Name, Temp);
        CheckIo(Fd);
        FName = Name;
        FTemp = Temp;
        RemoveOnInterrupt(FSlot, FTemp.c_str());
        return Fd;
    }
    // Gives the written temporary its name; raises EInOutError when it cannot.
    void Commit() {
        if (FTemp.empty()) return;
        const int Result = FileApi().Rename(FTemp, FName);
        const int Error = errno;
        if (Result < 0) Discard();
        RemoveOnInterrupt(FSlot, nullptr);
        FTemp.clear();
        if (Result < 0) throw EInOutError(Error != 0 ? Error : EIO);
    }
    // Removes the temporary, if any; a file of the final name stays as it was.
    void Discard() {
        if (FTemp.empty()) return;
        FileApi().Remove(FTemp);
        RemoveOnInterrupt(FSlot, nullptr);
        FTemp.clear();
    }

private:
    unsigned FSlot;
    std::string FName, FTemp;
};

enum class TOutcome { Converted, Skipped, Failed };

std::string WithReason(const std::string& Message, int ErrorCode) {
    return ErrorCode != 0 ? Message + " (" + std::strerror(ErrorCode) + ")" : Message;
}

// Converts one job; Slot is the worker's own place for its temporary.
TOutcome Convert(const TJob& Job, const TOptions& Options, TConsole& Console, unsigned Slot) {
    const std::string FirstOutput = Options.Split != 0 ? PartName(Job.Output, 1) : Job.Output;
    if (Options.NoClobber && !Job.ToStdout() && FileApi().Exists(FirstOutput)) {
        if (!Options.Quiet) Console.Line("skipped " + Job.Input + ": " + FirstOutput + " exists");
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
    TPendingFile Pending(Slot);
    TLineWriter& Writer = Run.Writer();
    std::uint64_t Part = 1;
    try {
        if (Job.ToStdout())
            Writer.UseStandardOutput();
        else
            Writer.AdoptOutput(Pending.Create(FirstOutput));
    } catch (const EInOutError& E) {
        Console.Line(WithReason(FormatMessage(MsgUnableToCreate, FirstOutput), E.ErrorCode()));
        Console.Finished(Job.Input);
        return TOutcome::Failed;
    }
    // Formatting goes on while a thread of its own writes the full blocks.
    Writer.UseWriterThread();
    // The decimal separator was set for the whole batch; -1 leaves it as it is.
    Writer.ApplyLineOptions(Options.DataFormat, Options.ExportSource, 0, -1);
    Writer.SetChannelSeparator(Options.ChannelSeparator);
    Writer.SetIndexColumn(Options.Index);
    if (Options.Rate) Writer.SetTimeColumn(&*Options.Rate);
    std::string Failing = Job.Input;
    if (Options.Split != 0) {
        // A full part takes its name at once, whole; the next is made under a temporary name.
        Writer.SetSplit(Options.Split, [&] {
            Pending.Commit();
            Failing = PartName(Job.Output, ++Part);
            return Pending.Create(Failing);
        });
    }
    Console.Started(Job.Input);
    int Error = 0;
    bool Failed = false;
    try {
        if (Options.Header) Writer.WriteHeader();
        const bool NoStop = false;
        Run.Begin();
        Run.Decode(NoStop);
        Run.Finish();
        Pending.Commit();
    } catch (const EInOutError& E) {
        Failed = true;
        Error = E.ErrorCode();
    } catch (const Exception&) {
        Failed = true;
    }
    if (Failed) {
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

// Runs the jobs that were not refused, up to Options.Jobs at once, and gives each job's outcome.
std::vector<TOutcome> RunJobs(const std::vector<TJob>& Jobs, const TOptions& Options,
                              TConsole& Console) {
    std::vector<TOutcome> Outcomes(Jobs.size(), TOutcome::Failed);
    std::vector<std::size_t> Runnable;
    for (std::size_t J = 0; J < Jobs.size(); ++J) {
        if (Jobs[J].Refusal.empty())
            Runnable.push_back(J);
        else {
            Console.Line(Jobs[J].Refusal);
            Console.Finished(Jobs[J].Input);
        }
    }
    const TInterruptGuard Interrupts;
    unsigned Workers = Options.Jobs != 0 ? Options.Jobs : ProcessorsAvailable();
    Workers = static_cast<unsigned>(std::min<std::size_t>({Workers, Runnable.size(), MaxJobs}));
    std::atomic<std::size_t> Next{0};
    auto Work = [&](unsigned Slot) {
        for (std::size_t I; (I = Next++) < Runnable.size();)
            Outcomes[Runnable[I]] = Convert(Jobs[Runnable[I]], Options, Console, Slot);
    };
    if (Workers <= 1) {
        Work(0);
    } else {
        std::vector<std::thread> Threads;
        for (unsigned W = 0; W < Workers; ++W)
            Threads.emplace_back(Work, W);
        for (std::thread& T : Threads)
            T.join();
    }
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
                 Options.Split != 0);
    bool WritesStdout = false;
    for (const TJob& Job : Jobs)
        WritesStdout = WritesStdout || (Job.ToStdout() && Job.Refusal.empty());
    // No status line where it would run into the data on the same terminal.
    const bool StatusLine = !Options.Quiet && IsTerminal(2) && !(WritesStdout && IsTerminal(1));
    TConsole Console(StatusLine, Jobs.size());
    StatusLineOnInterrupt(StatusLine);
    const std::vector<TOutcome> Outcomes = RunJobs(Jobs, Options, Console);
    Console.End();
    StatusLineOnInterrupt(false);
    return Report(Outcomes, Options);
}

} // namespace tracetext
