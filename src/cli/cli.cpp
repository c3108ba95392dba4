#include "cli/cli.h"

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
#include <getopt.h>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tracetext {

namespace {

constexpr const char* Program = "tracetext-cli";

constexpr const char* HelpText =
    "Usage: tracetext-cli [OPTION]... INPUT...\n"
    "Convert roll mode data files (.rmd) to text, one line per sample.\n"
    "\n"
    "  -f, --format=samples|mv      data format, default mv\n"
    "  -c, --channel=a|b|both       export source, default both\n"
    "  -s, --separator=tab|space|semicolon|comma\n"
    "                               column separator, default tab\n"
    "  -d, --decimal=,|.            decimal separator, default the user locale's\n"
    "  -o, --output=FILE            output for a single INPUT; - writes to standard output.\n"
    "                               Default: INPUT with its extension replaced by \".txt\"\n"
    "      --header                 a first line naming the columns\n"
    "      --index                  a first column with the sample number, from 0\n"
    "      --rate=HZ                a time column in seconds at HZ samples a second\n"
    "                               (e.g. 44100, 2.5M; k, M and G multiply by 10^3, 10^6, 10^9)\n"
    "      --split=N                at most N lines per file, the header counted:\n"
    "                               rec-1.txt, rec-2.txt, ... (not with standard output)\n"
    "  -n, --no-clobber             skip an INPUT whose output exists\n"
    "  -j, --jobs=N                 convert up to N INPUTs at once, default one per processor\n"
    "      --block-size=BYTES       output block size, default 65536\n"
    "  -q, --quiet                  no progress display and no summary\n"
    "  -h, --help                   show this help and exit\n"
    "  -V, --version                show the version and exit\n"
    "\n"
    "INPUT - reads standard input (and writes standard output unless -o is given).\n"
    "An output is written under a temporary name and takes its own name only once it is\n"
    "complete; an output that is an input, or another INPUT's output, is refused.\n"
    "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error,\n"
    "128 + N after signal N.\n";

struct TOptions {
    int DataFormat = 1;
    int ExportSource = 2;
    char ChannelSeparator = '\t';
    int DecimalSeparatorIndex = 1;
    std::string Output;
    bool HasOutput = false;
    bool Header = false;
    bool Index = false;
    bool Quiet = false;
    bool NoClobber = false;
    unsigned Jobs = 0; // 0: one per processor the process may use
    std::size_t BlockSize = 65536;
    std::optional<TSampleTime> Rate;
    std::uint64_t Split = 0;
    std::vector<std::string> Inputs;
};

// Index of Value in Choices, -1 when it is none of them.
int Choice(const char* Value, std::initializer_list<const char*> Choices) {
    int I = 0;
    for (const char* C : Choices) {
        if (std::strcmp(Value, C) == 0) return I;
        ++I;
    }
    return -1;
}

// A whole number from 1 to Most, and nothing else.
bool ParseCount(const char* Text, unsigned long long Most, unsigned long long& Value) {
    if (*Text < '0' || *Text > '9') return false;
    errno = 0;
    char* End = nullptr;
    Value = std::strtoull(Text, &End, 10);
    return *End == '\0' && errno == 0 && Value >= 1 && Value <= Most;
}

int UsageError(const std::string& What) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", Program, What.c_str(),
                 Program);
    return 2;
}

// Standard error shared by the jobs: whole lines only, and on a terminal one status line for
// the batch, redrawn in place below them.
class TConsole {
public:
    TConsole(bool StatusLine, std::size_t Total) : FStatusLine(StatusLine), FTotal(Total) {}

    void Line(const std::string& Text) {
        std::lock_guard<std::mutex> Lock(FLock);
        Clear();
        std::string Shown;
        for (char C : Text)
            if (C != '\r') Shown += C == '\n' ? ' ' : C;
        std::fprintf(stderr, "%s: %s\n", Program, Shown.c_str());
        Draw();
    }
    void Started(const std::string& Input) {
        std::lock_guard<std::mutex> Lock(FLock);
        FCurrent.push_back({Input, 0});
        Draw();
    }
    void Progress(const std::string& Input, int Percent) {
        std::lock_guard<std::mutex> Lock(FLock);
        for (auto& C : FCurrent)
            if (C.first == Input && C.second != Percent) {
                C.second = Percent;
                Draw();
            }
    }
    void Finished(const std::string& Input) {
        std::lock_guard<std::mutex> Lock(FLock);
        ++FDone;
        for (auto C = FCurrent.begin(); C != FCurrent.end(); ++C)
            if (C->first == Input) {
                FCurrent.erase(C);
                break;
            }
        Draw();
    }
    // Leaves the terminal with no status line on it.
    void End() {
        std::lock_guard<std::mutex> Lock(FLock);
        Clear();
    }
    bool StatusLine() const { return FStatusLine; }

private:
    void Clear() {
        if (FShown) std::fputs("\r\033[K", stderr);
        FShown = false;
    }
    void Draw() {
        if (!FStatusLine) return;
        std::string Text = "\r";
        Text.append(Program).append(": ").append(std::to_string(FDone));
        Text.append("/").append(std::to_string(FTotal)).append(" done");
        for (const auto& [Input, Percent] : FCurrent)
            Text.append(", ").append(Input).append(" ").append(std::to_string(Percent)).append("%");
        Text += "\033[K";
        std::fputs(Text.c_str(), stderr);
        std::fflush(stderr);
        FShown = true;
    }

    std::mutex FLock;
    const bool FStatusLine;
    const std::size_t FTotal;
    std::size_t FDone = 0;
    std::vector<std::pair<std::string, int>> FCurrent;
    bool FShown = false;
};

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

// Parses the command line into Options; a usage error's exit status, or nothing to go on.
std::optional<int> ParseOptions(int argc, char** argv, TOptions& Options) {
    enum { OptHeader = 256, OptIndex, OptBlockSize, OptRate, OptSplit };
    static const option Long[] = {
        {"format", required_argument, nullptr, 'f'},
        {"channel", required_argument, nullptr, 'c'},
        {"separator", required_argument, nullptr, 's'},
        {"decimal", required_argument, nullptr, 'd'},
        {"output", required_argument, nullptr, 'o'},
        {"header", no_argument, nullptr, OptHeader},
        {"index", no_argument, nullptr, OptIndex},
        {"rate", required_argument, nullptr, OptRate},
        {"split", required_argument, nullptr, OptSplit},
        {"no-clobber", no_argument, nullptr, 'n'},
        {"jobs", required_argument, nullptr, 'j'},
        {"block-size", required_argument, nullptr, OptBlockSize},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    optind = 0; // a full restart of getopt, also when called again in one process
    unsigned long long Count = 0;
    for (int C; (C = getopt_long(argc, argv, ":f:c:s:d:o:nj:qhV", Long, nullptr)) != -1;) {
        switch (C) {
        case 'f':
            if ((Options.DataFormat = Choice(optarg, {"samples", "mv"})) < 0)
                return UsageError(std::string("invalid format '") + optarg + "'");
            break;
        case 'c':
            if ((Options.ExportSource = Choice(optarg, {"a", "b", "both"})) < 0)
                return UsageError(std::string("invalid channel '") + optarg + "'");
            break;
        case 's': {
            const int S = Choice(optarg, {"tab", "space", "semicolon", "comma"});
            if (S < 0) return UsageError(std::string("invalid separator '") + optarg + "'");
            Options.ChannelSeparator = "\t ;,"[S];
            break;
        }
        case 'd':
            if ((Options.DecimalSeparatorIndex = Choice(optarg, {",", "."})) < 0)
                return UsageError(std::string("invalid decimal separator '") + optarg + "'");
            break;
        case 'o':
            Options.Output = optarg;
            Options.HasOutput = true;
            break;
        case OptHeader:
            Options.Header = true;
            break;
        case OptIndex:
            Options.Index = true;
            break;
        case OptRate:
            if (!(Options.Rate = TSampleTime::Parse(optarg)))
                return UsageError(std::string("invalid rate '") + optarg + "'");
            break;
        case OptSplit:
            if (!ParseCount(optarg, ~0ULL, Count))
                return UsageError(std::string("invalid line count '") + optarg + "'");
            Options.Split = Count;
            break;
        case 'n':
            Options.NoClobber = true;
            break;
        case 'j':
            if (!ParseCount(optarg, MaxJobs, Count))
                return UsageError(std::string("invalid job count '") + optarg + "'");
            Options.Jobs = static_cast<unsigned>(Count);
            break;
        case OptBlockSize:
            if (!ParseCount(optarg, 1ULL << 30, Count))
                return UsageError(std::string("invalid block size '") + optarg + "'");
            Options.BlockSize = static_cast<std::size_t>(Count);
            break;
        case 'q':
            Options.Quiet = true;
            break;
        case 'h':
            std::fputs(HelpText, stdout);
            return 0;
        case 'V':
            std::printf("%s %s\n", Program, TRACETEXT_VERSION);
            return 0;
        case ':':
            return UsageError(std::string("option '") + argv[optind - 1] + "' needs a value");
        default:
            return UsageError(std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    for (int I = optind; I < argc; ++I)
        Options.Inputs.emplace_back(argv[I]);
    if (Options.Inputs.empty()) return UsageError("no INPUT given");
    if (Options.HasOutput && Options.Inputs.size() > 1)
        return UsageError("--output needs a single INPUT");
    if (Options.ChannelSeparator == ',' && Options.DecimalSeparatorIndex == 0)
        return UsageError("a comma cannot separate columns of numbers with a decimal comma");
    if (Options.Split != 0) {
        const bool ToStdout = Options.HasOutput
                                  ? Options.Output == "-"
                                  : std::find(Options.Inputs.begin(), Options.Inputs.end(), "-") !=
                                        Options.Inputs.end();
        if (ToStdout) return UsageError("--split needs files, not standard output");
        if (Options.Header && Options.Split < 2)
            return UsageError("--split with --header needs room for a line after the header");
    }
    return std::nullopt;
}

// Runs the jobs that were not refused, up to Options.Jobs at once, and gives each job's outcome.
std::vector<TOutcome> RunJobs(const std::vector<TJob>& Jobs, const TOptions& Options,
                              TConsole& Console) {
    std::vector<TOutcome> Outcomes(Jobs.size(), TOutcome::Failed);
    std::vector<std::size_t> Runnable;
    for (std::size_t J = 0; J < Jobs.size(); ++J) {
        if (Jobs[J].Refusal.empty())
            Runnable.push_back(J);
        else
            Console.Line(Jobs[J].Refusal);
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
