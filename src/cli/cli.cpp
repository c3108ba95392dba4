#include "cli/cli.h"

#include "engine/decoder.h"
#include "engine/errors.h"
#include "engine/filename.h"
#include "engine/locale.h"
#include "engine/numbertext.h"
#include "engine/reader.h"
#include "engine/writer.h"
#include "strings/strings.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <unistd.h>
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
    "  -s, --separator=tab|space    channel separator, default tab\n"
    "  -d, --decimal=,|.            decimal separator, default the user locale's\n"
    "  -o, --output=FILE            output for a single INPUT; - writes to standard output.\n"
    "                               Default: INPUT with its extension replaced by \".txt\"\n"
    "      --header                 a first line naming the columns\n"
    "      --index                  a first column with the sample number, from 0\n"
    "      --block-size=BYTES       output block size, default 65536\n"
    "  -q, --quiet                  no progress display\n"
    "  -h, --help                   show this help and exit\n"
    "  -V, --version                show the version and exit\n"
    "\n"
    "INPUT - reads standard input (and writes standard output unless -o is given).\n"
    "Exit status: 0 when every file converted, 1 when any failed, 2 for a usage error.\n";

struct TOptions {
    int DataFormat = 1;
    int ExportSource = 2;
    int ChannelSeparator = 0;
    int DecimalSeparatorIndex = 1;
    std::string Output;
    bool HasOutput = false;
    bool Header = false;
    bool Index = false;
    bool Quiet = false;
    std::size_t BlockSize = 65536;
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

int UsageError(const std::string& What) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", Program, What.c_str(),
                 Program);
    return 2;
}

// The message on one line, with the system's reason when there is one.
void Report(const std::string& Message, int ErrorCode) {
    std::string Line;
    for (char C : Message)
        if (C != '\r') Line += C == '\n' ? ' ' : C;
    if (ErrorCode != 0)
        std::fprintf(stderr, "%s: %s (%s)\n", Program, Line.c_str(), std::strerror(ErrorCode));
    else
        std::fprintf(stderr, "%s: %s\n", Program, Line.c_str());
}

// Converts one input; true when it converted completely.
bool Convert(const std::string& Input, const TOptions& Options) {
    const bool FromStdin = Input == "-";
    std::string Output = Options.HasOutput ? Options.Output
                         : FromStdin       ? std::string("-")
                                           : ChangeFileExtension(Input, ".txt");
    const bool ToStdout = Output == "-";

    TBufferedFile Reader;
    const bool ShowProgress = !Options.Quiet && ::isatty(STDERR_FILENO) == 1;
    int Shown = -1;
    if (ShowProgress) {
        Reader.FOnProgress = [&](TBufferedFile*, std::int32_t Percent) {
            if (Percent == Shown) return;
            Shown = Percent;
            std::fprintf(stderr, "\r%s: %d%%", Input.c_str(), static_cast<int>(Percent));
        };
    }
    if (!(FromStdin ? Reader.OpenStandardInput() : Reader.Open(Input))) {
        Report(FormatMessage(MsgUnableToOpen, Input), Reader.LastError());
        return false;
    }
    // Creating the input's own file anew would destroy it before it is read.
    if (!ToStdout && Reader.SameFileAs(Output)) {
        Report(FormatMessage(MsgUnableToCreate, Output) + ": it is the input file", 0);
        return false;
    }
    TLineWriter Writer(Options.BlockSize);
    try {
        if (ToStdout)
            Writer.UseStandardOutput();
        else
            Writer.CreateOutput(Output);
    } catch (const EInOutError& E) {
        Report(FormatMessage(MsgUnableToCreate, Output), E.ErrorCode());
        return false;
    }
    Writer.ApplyLineOptions(Options.DataFormat, Options.ExportSource, Options.ChannelSeparator,
                            Options.DecimalSeparatorIndex);
    Writer.SetIndexColumn(Options.Index);

    int Error = 0;
    bool Failed = false;
    try {
        if (Options.Header) Writer.WriteHeader();
        const bool NoStop = false;
        DecodeAll(Reader, Writer, NoStop);
    } catch (const EInOutError& E) {
        Failed = true;
        Error = E.ErrorCode();
    } catch (const Exception&) {
        Failed = true;
    }
    try {
        Writer.CloseOutput();
    } catch (const EInOutError& E) {
        Failed = true;
        Error = E.ErrorCode();
    }
    if (Shown >= 0) std::fputc('\n', stderr);
    if (Failed) Report(Input + ": " + MsgConversionProblem.Text, Error);
    return !Failed;
}

} // namespace

int CliMain(int argc, char** argv) {
    // Past a file size limit a write then fails with EFBIG, reported like a full disk,
    // instead of the signal ending the program with the last block unwritten.
    std::signal(SIGXFSZ, SIG_IGN);
    LoadDecimalSeparatorFromLocale();
    TOptions Options;
    Options.DecimalSeparatorIndex = LocaleDecimalSeparator() == ',' ? 0 : 1;

    enum { OptHeader = 256, OptIndex, OptBlockSize };
    static const option Long[] = {
        {"format", required_argument, nullptr, 'f'},
        {"channel", required_argument, nullptr, 'c'},
        {"separator", required_argument, nullptr, 's'},
        {"decimal", required_argument, nullptr, 'd'},
        {"output", required_argument, nullptr, 'o'},
        {"header", no_argument, nullptr, OptHeader},
        {"index", no_argument, nullptr, OptIndex},
        {"block-size", required_argument, nullptr, OptBlockSize},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    optind = 0; // a full restart of getopt, also when called again in one process
    for (int C; (C = getopt_long(argc, argv, ":f:c:s:d:o:qhV", Long, nullptr)) != -1;) {
        switch (C) {
        case 'f':
            if ((Options.DataFormat = Choice(optarg, {"samples", "mv"})) < 0)
                return UsageError(std::string("invalid format '") + optarg + "'");
            break;
        case 'c':
            if ((Options.ExportSource = Choice(optarg, {"a", "b", "both"})) < 0)
                return UsageError(std::string("invalid channel '") + optarg + "'");
            break;
        case 's':
            if ((Options.ChannelSeparator = Choice(optarg, {"tab", "space"})) < 0)
                return UsageError(std::string("invalid separator '") + optarg + "'");
            break;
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
        case OptBlockSize: {
            char* End = nullptr;
            unsigned long long Size = std::strtoull(optarg, &End, 10);
            if (End == optarg || *End != '\0' || Size == 0 || Size > (1ULL << 30))
                return UsageError(std::string("invalid block size '") + optarg + "'");
            Options.BlockSize = static_cast<std::size_t>(Size);
            break;
        }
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

    bool AllConverted = true;
    for (const std::string& Input : Options.Inputs)
        if (!Convert(Input, Options)) AllConverted = false;
    return AllConverted ? 0 : 1;
}

} // namespace tracetext
