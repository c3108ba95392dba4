#include "cli/options.h"

#include "cli/console.h"
#include "cli/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>

namespace tracetext {

namespace {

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

} // namespace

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

} // namespace tracetext
