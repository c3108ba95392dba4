#include "cli/options.h"

#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/system.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace tracetext {

namespace {

constexpr const char* HelpText =
    "Usage: tracetext-cli [OPTION]... INPUT...\n"
    "Convert roll mode data files (.rmd) to text, one line per sample.\n"
    "\n"
    "  -t, --type=text|npy|wav|svg  output type, default the extension of -o's FILE, else text:\n"
    "                               npy a NumPy array (samples uint8, mv float64), wav 8-bit\n"
    "                               PCM at --rate (mono or stereo); both need a regular file;\n"
    "                               svg a picture of the recording\n"
    "  -f, --format=samples|mv      data format, default mv (samples for wav)\n"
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
    "      --from=N, --to=M         only the samples N <= i < M, counted from 0; with --rate\n"
    "                               also in seconds: --from=1.5s\n"
    "      --reduce=N               one row per N samples: each channel's minimum and maximum\n"
    "                               (text and npy)\n"
    "      --size=WxH               the picture's size in pixels, default 1200x600\n"
    "      --info[=text|json]       facts about each INPUT on standard output, no file written\n"
    "  -n, --no-clobber             skip an INPUT whose output exists\n"
    "  -j, --jobs=N                 convert up to N INPUTs at once, default one per processor\n"
    "      --block-size=BYTES       output block size, default 65536\n"
    "  -q, --quiet                  no progress display and no summary\n"
    "  -h, --help                   show this help and exit\n"
    "  -V, --version                show the version and exit\n"
    "\n"
    "INPUT - reads standard input (and writes standard output unless -o is given).\n"
    "An output is written under a temporary name and takes its own name only once it is\n"
    "complete; the parts of a split take their names together once all are written. An output\n"
    "that is an input, or another INPUT's output, is refused.\n"
    "Exit status: 0 when every job converted or was skipped, 1 when any failed or was refused,\n"
    "2 for a usage error, 128 + N after signal N.\n";

// Index of Value in Choices, -1 when it is none of them.
int Choice(const std::string& Value, std::initializer_list<const char*> Choices) {
    int I = 0;
    for (const char* C : Choices) {
        if (Value == C) return I;
        ++I;
    }
    return -1;
}

// The separator named Value in Table, into Separator; false when none is.
template <std::size_t N>
bool Named(const std::string& Value, const TNamedSeparator (&Table)[N], char& Separator) {
    for (const TNamedSeparator& S : Table) {
        if (Value != S.Name) continue;
        Separator = S.Separator;
        return true;
    }
    return false;
}

// A whole number from 1 to Most, and nothing else.
bool ParseCount(const std::string& Text, unsigned long long Most, unsigned long long& Value) {
    if (Text.empty() || Text[0] < '0' || Text[0] > '9') return false;
    errno = 0;
    char* End = nullptr;
    Value = std::strtoull(Text.c_str(), &End, 10);
    return *End == '\0' && errno == 0 && Value >= 1 && Value <= Most;
}

int UsageError(const std::string& What) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", Program, What.c_str(),
                 Program);
    return 2;
}

// --help and --version: 0 once Text is out, 1 when standard output would not take it.
int Show(const std::string& Text) {
    errno = 0;
    if (std::fputs(Text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    if (errno == 0)
        std::fprintf(stderr, "%s: write error\n", Program);
    else
        std::fprintf(stderr, "%s: write error: %s\n", Program, std::strerror(errno));
    return 1;
}

// The options, in the order of Names.
enum class TOption {
    Type,
    Format,
    Channel,
    Separator,
    Decimal,
    Output,
    Header,
    Index,
    Rate,
    Split,
    From,
    To,
    Reduce,
    Size,
    Info,
    NoClobber,
    Jobs,
    BlockSize,
    Quiet,
    Help,
    Version,
};

constexpr TOptionName Names[] = {
    {"type", 't', true},        {"format", 'f', true},  {"channel", 'c', true},
    {"separator", 's', true},   {"decimal", 'd', true}, {"output", 'o', true},
    {"header", 0, false},       {"index", 0, false},    {"rate", 0, true},
    {"split", 0, true},         {"from", 0, true},      {"to", 0, true},
    {"reduce", 0, true},        {"size", 0, true},      {"info", 0, true, true},
    {"no-clobber", 'n', false}, {"jobs", 'j', true},    {"block-size", 0, true},
    {"quiet", 'q', false},      {"help", 'h', false},   {"version", 'V', false},
};
static_assert(std::size(Names) == static_cast<std::size_t>(TOption::Version) + 1);

// What the options say that only the whole command line can settle.
struct TPending {
    bool TypeGiven = false, FormatGiven = false, SizeGiven = false;
    std::string From, To; // as given, "" when not
};

// Sets what one option asks for; an exit status when that ends the parsing.
std::optional<int> Apply(TOption Option, const TArgument& A, TOptions& Options, TPending& Pending) {
    const std::string& Value = A.Value;
    unsigned long long Count = 0;
    switch (Option) {
    case TOption::Reduce:
        if (!ParseCount(Value, ~0ULL, Count))
            return UsageError("invalid --reduce '" + Value + "': a count of samples from 1");
        Options.Reduce = Count;
        break;
    case TOption::Size: {
        const std::size_t X = Value.find('x');
        unsigned long long W = 0, H = 0;
        if (X == std::string::npos || !ParseCount(Value.substr(0, X), 20000, W) ||
            !ParseCount(Value.substr(X + 1), 20000, H))
            return UsageError("invalid --size '" + Value +
                              "': WIDTHxHEIGHT, each from 1 to 20000 pixels");
        Options.Width = static_cast<unsigned>(W);
        Options.Height = static_cast<unsigned>(H);
        Pending.SizeGiven = true;
        break;
    }
    case TOption::Info:
        if (!A.HasValue || Value == "text")
            Options.Info = TOptions::TInfo::Text;
        else if (Value == "json")
            Options.Info = TOptions::TInfo::Json;
        else
            return UsageError("invalid --info '" + Value + "': text or json");
        break;
    case TOption::Type: {
        const int T = Choice(Value, {"text", "npy", "wav", "svg"});
        if (T < 0) return UsageError("invalid type '" + Value + "'");
        Options.Type = static_cast<TOutputType>(T);
        Pending.TypeGiven = true;
        break;
    }
    case TOption::From:
        if (Value.empty()) return UsageError("invalid sample number '' for --from");
        Pending.From = Value;
        break;
    case TOption::To:
        if (Value.empty()) return UsageError("invalid sample number '' for --to");
        Pending.To = Value;
        break;
    case TOption::Format:
        if ((Options.DataFormat = Choice(Value, {"samples", "mv"})) < 0)
            return UsageError("invalid format '" + Value + "'");
        Pending.FormatGiven = true;
        break;
    case TOption::Channel:
        if ((Options.ExportSource = Choice(Value, {"a", "b", "both"})) < 0)
            return UsageError("invalid channel '" + Value + "'");
        break;
    case TOption::Separator:
        if (!Named(Value, ColumnSeparators, Options.ColumnSeparator))
            return UsageError("invalid separator '" + Value + "'");
        break;
    case TOption::Decimal:
        if (!Named(Value, DecimalSeparators, Options.DecimalSeparator))
            return UsageError("invalid decimal separator '" + Value + "'");
        break;
    case TOption::Output:
        Options.Output = Value;
        Options.HasOutput = true;
        break;
    case TOption::Header:
        Options.Header = true;
        break;
    case TOption::Index:
        Options.Index = true;
        break;
    case TOption::Rate:
        if (!(Options.Rate = TSampleTime::Parse(Value)))
            return UsageError("invalid rate '" + Value + "'");
        break;
    case TOption::Split:
        if (!ParseCount(Value, ~0ULL, Count))
            return UsageError("invalid line count '" + Value + "'");
        Options.Split = Count;
        break;
    case TOption::NoClobber:
        Options.NoClobber = true;
        break;
    case TOption::Jobs:
        if (!ParseCount(Value, MaxJobs, Count))
            return UsageError("invalid job count '" + Value + "'");
        Options.Jobs = static_cast<unsigned>(Count);
        break;
    case TOption::BlockSize:
        if (!ParseCount(Value, 1ULL << 30, Count))
            return UsageError("invalid block size '" + Value + "'");
        Options.BlockSize = static_cast<std::size_t>(Count);
        break;
    case TOption::Quiet:
        Options.Quiet = true;
        break;
    case TOption::Help:
        return Show(HelpText);
    case TOption::Version:
        return Show(std::string(Program) + " " + TRACETEXT_VERSION + "\n");
    }
    return std::nullopt;
}

// A sample number of --from or --to: digits, or with --rate seconds ending in "s".
std::optional<int> SampleNumber(const char* Name, const std::string& Text, const TOptions& Options,
                                std::uint64_t& Number) {
    if (Text.back() == 's') {
        if (!Options.Rate)
            return UsageError(std::string("--") + Name + "=" + Text +
                              " is in seconds, which needs --rate");
        const auto First = Options.Rate->FirstSampleAt(Text.substr(0, Text.size() - 1));
        if (!First) return UsageError("invalid time '" + Text + "' for --" + Name);
        Number = *First;
        return std::nullopt;
    }
    unsigned long long Value = 0;
    if (Text == "0")
        Number = 0;
    else if (ParseCount(Text, ~0ULL, Value))
        Number = Value;
    else
        return UsageError("invalid sample number '" + Text + "' for --" + Name);
    return std::nullopt;
}

// Whether Name ends in Extension, in any case.
bool HasExtension(const std::string& Name, const std::string& Extension) {
    if (Name.size() <= Extension.size()) return false;
    for (std::size_t I = 0; I < Extension.size(); ++I) {
        const char C = Name[Name.size() - Extension.size() + I];
        if ((C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C) != Extension[I]) return false;
    }
    return true;
}

// The rules of the array types; an exit status for a usage error.
std::optional<int> CheckArrayType(const TOptions& Options, const TPending& Pending) {
    const bool Wav = Options.Type == TOutputType::Wav;
    const std::string What =
        Wav ? "a WAV file holds the samples only" : "an npy file holds one array";
    if (Options.Header) return UsageError("--header is for text: " + What);
    if (Options.Index) return UsageError("--index is for text: " + What);
    if (Options.Split != 0) return UsageError("--split is for text: " + What);
    const bool ToStdout =
        Options.HasOutput
            ? Options.Output == "-"
            : std::find(Options.Inputs.begin(), Options.Inputs.end(), "-") != Options.Inputs.end();
    if (ToStdout)
        return UsageError(std::string(Wav ? "a WAV file" : "an npy file") +
                          " has its sizes written at its start once it is complete, so it "
                          "needs -o FILE, a regular file, not standard output");
    if (!Wav) return std::nullopt;
    if (Pending.FormatGiven && Options.DataFormat == 1)
        return UsageError("a WAV file holds the 8-bit samples; millivolts need text or npy");
    const std::uint64_t Most = Options.ExportSource == 2 ? 2147483647u : 4294967295u;
    const auto Hertz = Options.Rate ? Options.Rate->WholeHertz() : std::nullopt;
    if (!Hertz || *Hertz < 1 || *Hertz > Most)
        return UsageError("a WAV file needs --rate=HZ, a whole number from 1 to " +
                          std::to_string(Most) +
                          (Options.ExportSource == 2 ? " for both channels" : " for one channel"));
    return std::nullopt;
}

} // namespace

const char* TypeExtension(TOutputType Type) {
    switch (Type) {
    case TOutputType::Npy:
        return ".npy";
    case TOutputType::Wav:
        return ".wav";
    case TOutputType::Svg:
        return ".svg";
    case TOutputType::Text:
        break;
    }
    return ".txt";
}

TLineOptions LineOptionsOf(const TOptions& Options) {
    TLineOptions Lines;
    Lines.DataFormat = Options.DataFormat;
    Lines.ExportSource = Options.ExportSource;
    Lines.ColumnSeparator = Options.ColumnSeparator;
    Lines.DecimalSeparator = Options.DecimalSeparator;
    Lines.IndexColumn = Options.Index;
    Lines.Time = Options.Rate ? &*Options.Rate : nullptr;
    return Lines;
}

std::optional<int> ParseOptions(int argc, char** argv, TOptions& Options) {
    TArguments Arguments(argc, argv, Names, std::size(Names));
    TPending Pending;
    while (const auto A = Arguments.Next())
        if (const auto Status = Apply(static_cast<TOption>(A->Option), *A, Options, Pending))
            return Status;
    if (!Arguments.Error().empty()) return UsageError(Arguments.Error());
    Options.Inputs = Arguments.Operands();
    if (Options.Inputs.empty()) return UsageError("no INPUT given");
    if (Options.HasOutput && Options.Inputs.size() > 1)
        return UsageError("--output needs a single INPUT");
    if (Options.ColumnSeparator == ',' && Options.DecimalSeparator == ',')
        return UsageError("a comma cannot separate columns of numbers with a decimal comma; "
                          "use -d . or another separator");
    if (Options.Split != 0) {
        const bool ToStdout = Options.HasOutput
                                  ? Options.Output == "-"
                                  : std::find(Options.Inputs.begin(), Options.Inputs.end(), "-") !=
                                        Options.Inputs.end();
        if (ToStdout) return UsageError("--split needs files, not standard output");
        if (Options.Header && Options.Split < 2)
            return UsageError("--split with --header needs room for a line after the header");
    }
    if (Options.Info != TOptions::TInfo::None) {
        // Facts only: nothing about writing applies.
        if (Options.HasOutput) return UsageError("--info writes no file: -o does not go with it");
        if (Pending.TypeGiven) return UsageError("--info writes no file: -t does not go with it");
        if (Options.NoClobber) return UsageError("--info writes no file: -n does not go with it");
    }
    if (!Pending.TypeGiven && Options.HasOutput)
        for (const TOutputType T : {TOutputType::Npy, TOutputType::Wav, TOutputType::Svg})
            if (HasExtension(Options.Output, TypeExtension(T))) Options.Type = T;
    if (Options.Type == TOutputType::Wav && !Pending.FormatGiven) Options.DataFormat = 0;
    if (Options.Type == TOutputType::Npy || Options.Type == TOutputType::Wav)
        if (const auto Status = CheckArrayType(Options, Pending)) return Status;
    if (Options.Reduce != 0 && Options.Type != TOutputType::Text &&
        Options.Type != TOutputType::Npy)
        return UsageError("--reduce is for text and npy");
    if (Options.Type == TOutputType::Svg) {
        if (Options.Header) return UsageError("--header is for text: a picture has no lines");
        if (Options.Index) return UsageError("--index is for text: a picture has no lines");
        if (Options.Split != 0) return UsageError("--split is for text: a picture is one file");
    } else if (Pending.SizeGiven) {
        return UsageError("--size is for a picture: -t svg");
    }
    if (!Pending.From.empty())
        if (const auto Status = SampleNumber("from", Pending.From, Options, Options.From))
            return Status;
    if (!Pending.To.empty())
        if (const auto Status = SampleNumber("to", Pending.To, Options, Options.To)) return Status;
    if (Options.From > Options.To) return UsageError("--from is past --to");
    return std::nullopt;
}

} // namespace tracetext
