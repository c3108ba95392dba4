/*
 * Parses the command line into TOptions in two passes. First, each option as it is met runs the
 * Apply function named by its row in Rules; that function sets what it can at once and keeps in
 * TPending what only the whole line can settle, such as a --from in seconds that needs a --rate
 * given later. Then, once the operands are taken, a fixed list of checks resolves the output name,
 * type, sample range and folder, stopping at the first broken rule. Every stop is a TParseStop:
 * text to show, or a usage error.
 */
#include "cli/options.h"

#include "cli/arguments.h"
#include "cli/console.h"
#include "cli/plan.h"
#include "cli/system.h"
#include "engine/locale.h"
#include "files/fileapi.h"
#include "outputs/output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace tracetext {

namespace {

// The help, whose list of types the table of types gives.
constexpr const char* HelpHead =
    "Usage: tracetext-cli [OPTION]... INPUT...\n"
    "Convert roll mode data files (.rmd) to text, one line per sample.\n"
    "\n"
    "  -t, --type=";
// HelpHead ends just after "--type=", so the list of types is inserted between it and this text,
// which begins by ending that line.
constexpr const char* HelpText =
    "\n"
    "                               output type, default the extension of -o's\n"
    "                               FILE, else text: csv text for a spreadsheet\n"
    "                               (a header line, the locale's decimal and list\n"
    "                               separators unless -d and -s say otherwise);\n"
    "                               npy a NumPy array (samples uint8, mv\n"
    "                               float64), wav 8-bit PCM at --rate (mono or\n"
    "                               stereo); both need a regular file; svg a\n"
    "                               picture of the recording\n"
    "  -f, --format=samples|mv      data format, default mv (samples for wav)\n"
    "  -c, --channel=a|b|both       export source, default both\n"
    "  -s, --separator=tab|space|semicolon|comma\n"
    "                               column separator, default tab\n"
    "  -d, --decimal=.|,|locale     decimal separator, default . (locale: the user\n"
    "                               locale's, the default of csv)\n"
    "  -o, --output=FILE            output for a single INPUT; - writes to\n"
    "                               standard output. Default: INPUT with its\n"
    "                               extension replaced by \".txt\" (\".csv\", ...).\n"
    "                               A name of a format not written (.xlsx, .png,\n"
    "                               ...) is refused\n"
    "  -O, --output-dir=DIR         every output in DIR, an existing folder, named\n"
    "                               as beside its INPUT (not with -o)\n"
    "      --header                 a first line naming the columns\n"
    "      --index                  a first column with the sample number, from 0\n"
    "      --rate=HZ                a time column in seconds at HZ samples a\n"
    "                               second (e.g. 44100, 2.5M; k, M and G multiply\n"
    "                               by 10^3, 10^6, 10^9)\n"
    "      --split=N                at most N lines per file, the header counted:\n"
    "                               rec-01.txt ... rec-12.txt, numbered with the\n"
    "                               digits of the last part (standard input's:\n"
    "                               rec-1.txt, ...); not with standard output\n"
    "      --from=N, --to=M         only the samples N <= i < M, counted from 0;\n"
    "                               with --rate also in seconds: --from=1.5s\n"
    "      --reduce=N               one row per N samples: each channel's minimum\n"
    "                               and maximum (text and npy)\n"
    "      --reduce-to=ROWS         the least --reduce=N that gives at most ROWS\n"
    "                               rows, the header counted (not for standard\n"
    "                               input, which cannot be counted first)\n"
    "      --size=WxH               the picture's size in pixels, default 1200x600,\n"
    "                               at least 250x256 (250x160 for one channel)\n"
    "      --info[=text|json]       facts about each INPUT on standard output, no\n"
    "                               file written\n"
    "  -n, --no-clobber             skip an INPUT whose output exists\n"
    "  -j, --jobs=N                 convert up to N INPUTs at once, default one per\n"
    "                               processor\n"
    "      --block-size=BYTES       output block size, default 65536\n"
    "  -q, --quiet                  no progress display and no summary\n"
    "  -h, --help                   show this help and exit\n"
    "  -V, --version                show the version and exit\n"
    "\n"
    "INPUT - reads standard input (and writes standard output unless -o is given).\n"
    "An output is written under a temporary name and takes its own name only once\n"
    "it is complete; the parts of a split take their names together once all are\n"
    "written. An output that is an input, or another INPUT's output, is refused.\n"
    "Exit status: 0 when every job converted or was skipped, 1 when any failed or\n"
    "was refused, 2 for a usage error, 128 + N after signal N.\n";

// What stops the parsing, or nothing to go on.
using TStatus = std::optional<TParseStop>;

// Index of Value in Choices, -1 when it is none of them.
int Choice(const std::string& Value, std::initializer_list<const char*> Choices) {
    // The index is the value stored: for -f, samples is 0 and mv is 1, and -1 signals no match.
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
    // The first character must be a digit, because strtoull would otherwise accept leading spaces,
    // a sign, or "-1" wrapped to a huge value. End must then reach the end, errno must show no
    // overflow, and zero is refused, so "12x", "0" and "+5" all fail.
    if (Text.empty() || Text[0] < '0' || Text[0] > '9') return false;
    errno = 0;
    char* End = nullptr;
    Value = std::strtoull(Text.c_str(), &End, 10);
    return *End == '\0' && errno == 0 && Value >= 1 && Value <= Most;
}

TParseStop UsageError(const std::string& What) {
    return {TParseStop::TKind::Usage, What};
}

// Always 2, the exit status the help gives for a usage error.
int PrintUsageError(const std::string& What) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", Program, What.c_str(),
                 Program);
    return 2;
}

// --help and --version: 0 once Text is out, 1 when standard output would not take it.
int Show(const std::string& Text) {
    // errno is cleared first, so a failed write that sets no errno is reported without a reason
    // rather than with a stale one.
    errno = 0;
    if (std::fputs(Text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    if (errno == 0)
        std::fprintf(stderr, "%s: write error\n", Program);
    else
        std::fprintf(stderr, "%s: write error: %s\n", Program, std::strerror(errno));
    return 1;
}

// What the options say that only the whole command line can settle.
struct TPending {
    // These record which options appeared at all, since a default value cannot be told apart from
    // one that was given.
    bool TypeGiven = false, FormatGiven = false, SizeGiven = false;
    bool SeparatorGiven = false, DecimalGiven = false;
    std::string OutputAsTyped; // -o's name before a name of standard output became "-"
    std::string Rate;          // as given, "" when not
    std::string From, To;      // as given, "" when not
};

// How one option sets what it asks for; an exit status when that ends the parsing.
using TApply = TStatus (*)(const TArgument& A, TOptions& Options, TPending& Pending);

// A count from 1 to Most into Count, or the usage error Error.
template <class T>
TStatus CountInto(const std::string& Value, unsigned long long Most, T& Count,
                  const std::string& Error) {
    // Count is left unchanged when the text is refused.
    unsigned long long V = 0;
    if (!ParseCount(Value, Most, V)) return UsageError(Error);
    Count = static_cast<T>(V);
    return std::nullopt;
}

// Shared Apply for options that only switch a TOptions flag on, chosen by member pointer.
template <bool TOptions::*Flag> TStatus SetFlag(const TArgument&, TOptions& Options, TPending&) {
    Options.*Flag = true;
    return std::nullopt;
}

TStatus ApplyHeader(const TArgument&, TOptions& Options, TPending&) {
    Options.Header = true;
    return std::nullopt;
}

TStatus ApplyIndex(const TArgument&, TOptions& Options, TPending&) {
    Options.Export.IndexColumn = true;
    return std::nullopt;
}

TStatus ApplyType(const TArgument& A, TOptions& Options, TPending& Pending) {
    // OutputKindNamed gives null for an unknown name, and otherwise a pointer into the table of
    // kinds, which the options keep.
    const TOutputKind* Kind = OutputKindNamed(A.Value);
    if (Kind == nullptr) return UsageError("invalid type '" + A.Value + "'");
    Options.Type = Kind;
    Pending.TypeGiven = true;
    return std::nullopt;
}

TStatus ApplyFormat(const TArgument& A, TOptions& Options, TPending& Pending) {
    // The choice's index is stored even when it is -1; the usage error returned then ends the
    // parsing.
    if ((Options.Export.DataFormat = Choice(A.Value, {"samples", "mv"})) < 0)
        return UsageError("invalid format '" + A.Value + "'");
    Pending.FormatGiven = true;
    return std::nullopt;
}

TStatus ApplyChannel(const TArgument& A, TOptions& Options, TPending&) {
    if ((Options.Export.ExportSource = Choice(A.Value, {"a", "b", "both"})) < 0)
        return UsageError("invalid channel '" + A.Value + "'");
    return std::nullopt;
}

TStatus ApplySeparator(const TArgument& A, TOptions& Options, TPending& Pending) {
    if (!Named(A.Value, ColumnSeparators, Options.Export.ColumnSeparator))
        return UsageError("invalid separator '" + A.Value + "'");
    Pending.SeparatorGiven = true;
    return std::nullopt;
}

TStatus ApplyDecimal(const TArgument& A, TOptions& Options, TPending& Pending) {
    char Separator = '.';
    // The locale is read here, so the separator stored is the user locale's at parse time.
    if (A.Value == "locale")
        Separator = UserDecimalSeparator();
    else if (!Named(A.Value, DecimalSeparators, Separator))
        return UsageError("invalid decimal separator '" + A.Value + "'");
    Options.Export.DecimalSeparator = Separator;
    Pending.DecimalGiven = true;
    return std::nullopt;
}

TStatus ApplyOutput(const TArgument& A, TOptions& Options, TPending&) {
    // The name is kept as typed; SettleOutputName may later turn a name of standard output into
    // "-".
    Options.Output = A.Value;
    Options.HasOutput = true;
    return std::nullopt;
}

TStatus ApplyRate(const TArgument& A, TOptions& Options, TPending& Pending) {
    // The parsed rate is stored at once and its text kept, so later checks can quote it as given.
    if (!(Options.Export.Rate = TSampleTime::Parse(A.Value)))
        return UsageError("invalid rate '" + A.Value + "'");
    Pending.Rate = A.Value;
    return std::nullopt;
}

TStatus ApplySplit(const TArgument& A, TOptions& Options, TPending&) {
    // ~0ULL allows any count an unsigned long long holds; ParseCount keeps zero out.
    return CountInto(A.Value, ~0ULL, Options.Split, "invalid line count '" + A.Value + "'");
}

TStatus ApplyFrom(const TArgument& A, TOptions&, TPending& Pending) {
    // The text stays raw until SettleRange: a value in seconds needs --rate, which may come later
    // on the line.
    if (A.Value.empty()) return UsageError("invalid sample number '' for --from");
    Pending.From = A.Value;
    return std::nullopt;
}

TStatus ApplyTo(const TArgument& A, TOptions&, TPending& Pending) {
    if (A.Value.empty()) return UsageError("invalid sample number '' for --to");
    Pending.To = A.Value;
    return std::nullopt;
}

TStatus ApplyReduce(const TArgument& A, TOptions& Options, TPending&) {
    return CountInto(A.Value, ~0ULL, Options.Reduce,
                     "invalid --reduce '" + A.Value + "': a count of samples from 1");
}

TStatus ApplyReduceTo(const TArgument& A, TOptions& Options, TPending&) {
    return CountInto(A.Value, ~0ULL, Options.ReduceTo,
                     "invalid --reduce-to '" + A.Value + "': a count of rows from 1");
}

TStatus ApplyOutputDir(const TArgument& A, TOptions& Options, TPending&) {
    if (A.Value.empty()) return UsageError("invalid --output-dir '': the name of a folder");
    Options.OutputDir = A.Value;
    return std::nullopt;
}

TStatus ApplySize(const TArgument& A, TOptions& Options, TPending& Pending) {
    const std::string& Value = A.Value;
    // Splits at the first x: "1200x600" gives 1200 by 600, while "x600" or "1200x600x3" fails
    // because one side is not a bare count from 1 to 20000.
    const std::size_t X = Value.find('x');
    unsigned long long W = 0, H = 0;
    if (X == std::string::npos || !ParseCount(Value.substr(0, X), 20000, W) ||
        !ParseCount(Value.substr(X + 1), 20000, H))
        return UsageError("invalid --size '" + Value +
                          "': WIDTHxHEIGHT, each from 1 to 20000 pixels");
    // Both are at most 20000, so the cast to unsigned loses nothing.
    Options.Width = static_cast<unsigned>(W);
    Options.Height = static_cast<unsigned>(H);
    Pending.SizeGiven = true;
    return std::nullopt;
}

TStatus ApplyInfo(const TArgument& A, TOptions& Options, TPending&) {
    // A bare --info, with no value, means text.
    if (!A.HasValue || A.Value == "text")
        Options.Info = TOptions::TInfo::Text;
    else if (A.Value == "json")
        Options.Info = TOptions::TInfo::Json;
    else
        return UsageError("invalid --info '" + A.Value + "': text or json");
    return std::nullopt;
}

TStatus ApplyJobs(const TArgument& A, TOptions& Options, TPending&) {
    return CountInto(A.Value, MaxJobs, Options.Jobs, "invalid job count '" + A.Value + "'");
}

TStatus ApplyBlockSize(const TArgument& A, TOptions& Options, TPending&) {
    // 1 << 30 caps the block size at 1 GiB.
    return CountInto(A.Value, 1ULL << 30, Options.BlockSize,
                     "invalid block size '" + A.Value + "'");
}

// "text|csv|npy|wav|svg".
std::string TypeChoices() {
    std::string Choices;
    // The kinds in the order of OutputKinds, joined by |.
    for (const TOutputKind& K : OutputKinds()) {
        if (!Choices.empty()) Choices += '|';
        Choices += K.Name;
    }
    return Choices;
}

TStatus ShowHelp(const TArgument&, TOptions&, TPending&) {
    // The help is assembled here, so its list of types always follows the table of kinds.
    return TParseStop{TParseStop::TKind::Show, HelpHead + TypeChoices() + HelpText};
}

TStatus ShowVersion(const TArgument&, TOptions&, TPending&) {
    return TParseStop{TParseStop::TKind::Show,
                      std::string(Program) + " " + TRACETEXT_VERSION + "\n"};
}

// Every option and what it does.
struct TRule {
    TOptionName Name;
    TApply Apply;
};
// The order of the rows matters: the parser reports an option by its index in Names, which copies
// this order, and ParseCommandLine uses that index into Rules. A short letter of 0 goes with the
// options the help lists with no short form.
constexpr TRule Rules[] = {
    {{"type", 't', true}, ApplyType},
    {{"format", 'f', true}, ApplyFormat},
    {{"channel", 'c', true}, ApplyChannel},
    {{"separator", 's', true}, ApplySeparator},
    {{"decimal", 'd', true}, ApplyDecimal},
    {{"output", 'o', true}, ApplyOutput},
    {{"header", 0, false}, ApplyHeader},
    {{"index", 0, false}, ApplyIndex},
    {{"rate", 0, true}, ApplyRate},
    {{"split", 0, true}, ApplySplit},
    {{"from", 0, true}, ApplyFrom},
    {{"to", 0, true}, ApplyTo},
    {{"reduce", 0, true}, ApplyReduce},
    {{"reduce-to", 0, true}, ApplyReduceTo},
    {{"output-dir", 'O', true}, ApplyOutputDir},
    {{"size", 0, true}, ApplySize},
    {{"info", 0, true, true}, ApplyInfo},
    {{"no-clobber", 'n', false}, SetFlag<&TOptions::NoClobber>},
    {{"jobs", 'j', true}, ApplyJobs},
    {{"block-size", 0, true}, ApplyBlockSize},
    {{"quiet", 'q', false}, SetFlag<&TOptions::Quiet>},
    {{"help", 'h', false}, ShowHelp},
    {{"version", 'V', false}, ShowVersion},
};
// The names alone, as the command line's parser takes them.
constexpr auto Names = [] {
    // Built at compile time from Rules, so both tables share indices.
    std::array<TOptionName, std::size(Rules)> N{};
    for (std::size_t I = 0; I < N.size(); ++I)
        N[I] = Rules[I].Name;
    return N;
}();

// A sample number of --from or --to: digits, or with --rate seconds ending in "s".
TStatus SampleNumber(const char* Name, const std::string& Text, const TOptions& Options,
                     std::uint64_t& Number) {
    // Text is non-empty here because ApplyFrom and ApplyTo refuse an empty value. A trailing s
    // marks seconds: "1.5s" with --rate asks FirstSampleAt for "1.5".
    if (Text.back() == 's') {
        if (!Options.Export.Rate)
            return UsageError(std::string("--") + Name + "=" + Text +
                              " is in seconds, which needs --rate");
        const auto First = Options.Export.Rate->FirstSampleAt(Text.substr(0, Text.size() - 1));
        if (!First) return UsageError("invalid time '" + Text + "' for --" + Name);
        Number = *First;
        return std::nullopt;
    }
    unsigned long long Value = 0;
    // ParseCount refuses zero, so all-zero text such as "000" is caught first. Digits too large
    // for 64 bits, as in "99999999999999999999", become NoEnd, and anything else, such as "12a" or
    // "-3", is a usage error.
    if (!Text.empty() && Text.find_first_not_of('0') == std::string::npos)
        Number = 0;
    else if (ParseCount(Text, ~0ULL, Value))
        Number = Value;
    else if (Text.find_first_not_of("0123456789") == std::string::npos &&
             Text.find_first_not_of('0') != std::string::npos)
        Number = NoEnd; // past 2^64 - 1, so past every sample
    else
        return UsageError("invalid sample number '" + Text + "' for --" + Name);
    return std::nullopt;
}

// Whether the jobs write to standard output: -o -, or an INPUT of - without -o.
bool WritesStandardOutput(const TOptions& Options) {
    // With -o only its name counts; without it, any INPUT "-" writes there. This runs after
    // SettleOutputName, so an -o naming standard output has already become "-".
    return Options.HasOutput ? Options.Output == "-"
                             : std::find(Options.Inputs.begin(), Options.Inputs.end(), "-") !=
                                   Options.Inputs.end();
}

// Whether Name ends in Extension, in any case.
bool HasExtension(const std::string& Name, const std::string& Extension) {
    // The name must be longer than the extension, so ".csv" alone never matches. Only ASCII
    // capitals are folded, and Extension must be lowercase: "REC.CSV" matches ".csv".
    if (Name.size() <= Extension.size()) return false;
    for (std::size_t I = 0; I < Extension.size(); ++I) {
        const char C = Name[Name.size() - Extension.size() + I];
        if ((C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C) != Extension[I]) return false;
    }
    return true;
}

// Standard output and standard error by any name: the first written through its descriptor,
// which keeps the shell's offset and append mode, the second refused, being the messages' own.
TStatus SettleOutputName(TOptions& Options, TPending& Pending) {
    // Kept before any rewrite, so SettleType can still read the extension of a name that becomes
    // "-".
    Pending.OutputAsTyped = Options.Output;
    if (!Options.HasOutput || Options.Output == "-") return std::nullopt;
    // A split writes its parts beside the name, never the file the name is now.
    if ((Options.Split == 0 || IsStandardOutputSystemName(Options.Output)) &&
        IsStandardOutputName(Options.Output)) {
        Options.Output = std::string("-");
        return std::nullopt;
    }
    if (IsStandardErrorName(Options.Output))
        return UsageError("--output " + Options.Output +
                          " is standard error, where the converter's messages go; -o - writes "
                          "standard output");
    return std::nullopt;
}

// What the command line's operands and -o allow.
TStatus CheckInputs(TOptions& Options, TPending&) {
    if (Options.Inputs.empty()) return UsageError("no INPUT given");
    // -o names one output, so it allows only a single INPUT.
    if (Options.HasOutput && Options.Inputs.size() > 1)
        return UsageError("--output needs a single INPUT");
    if (const auto Wrong = CommaBesideComma(Options.Export)) return UsageError(*Wrong);
    return std::nullopt;
}

TStatus CheckSplit(TOptions& Options, TPending&) {
    if (Options.Split == 0) return std::nullopt;
    if (WritesStandardOutput(Options))
        return UsageError("--split needs files, not standard output");
    // With --header, a split of one line per file would hold the header alone.
    if (Options.Header && Options.Split < 2)
        return UsageError("--split with --header needs room for a line after the header");
    return std::nullopt;
}

TStatus CheckInfo(TOptions& Options, TPending& Pending) {
    if (Options.Info == TOptions::TInfo::None) return std::nullopt;
    // Facts only: nothing about writing applies.
    if (Options.HasOutput) return UsageError("--info writes no file: -o does not go with it");
    if (Pending.TypeGiven) return UsageError("--info writes no file: -t does not go with it");
    if (Options.NoClobber) return UsageError("--info writes no file: -n does not go with it");
    return std::nullopt;
}

// The type -o's extension gives when -t does not, and the type's own rules.
TStatus SettleType(TOptions& Options, TPending& Pending) {
    if (!Pending.TypeGiven && Options.HasOutput)
        for (const TOutputKind& K : OutputKinds())
            if (HasExtension(Pending.OutputAsTyped, K.Extension)) Options.Type = &K;
    TOutputRequest Request(Options);
    Request.FormatGiven = Pending.FormatGiven;
    Request.SeparatorGiven = Pending.SeparatorGiven;
    Request.DecimalGiven = Pending.DecimalGiven;
    Request.SizeGiven = Pending.SizeGiven;
    Request.RateAsGiven = Pending.Rate;
    Request.ToStandardOutput = WritesStandardOutput(Options);
    // The type's own Settle judges the combination and returns the message for any rule it breaks.
    if (const auto Wrong = Options.Type->Settle(Request)) return UsageError(*Wrong);
    return std::nullopt;
}

// Extensions of formats the converter does not write: such a name would hold tab-separated text.
constexpr const char* ForeignExtensions[] = {".xlsx",    ".xls", ".ods",  ".png", ".jpg",
                                             ".jpeg",    ".pdf", ".mat",  ".h5",  ".hdf5",
                                             ".parquet", ".sr",  ".flac", ".mp3"};

// An output name that promises another format than any the converter writes.
TStatus CheckPromisedFormat(TOptions& Options, TPending&) {
    if (!Options.HasOutput || Options.Output == "-") return std::nullopt;
    for (const char* Extension : ForeignExtensions)
        if (HasExtension(Options.Output, Extension))
            return UsageError("--output " + Options.Output + ": the converter writes no " +
                              (Extension + 1) + " file; it writes " + TypeNames() +
                              ", by -t or -o's extension");
    return std::nullopt;
}

// --from and --to as sample numbers, now that --rate is known.
TStatus SettleRange(TOptions& Options, TPending& Pending) {
    // Each bound is converted only when it was given; otherwise the value already in Options
    // stays.
    if (!Pending.From.empty())
        if (const auto Status = SampleNumber("from", Pending.From, Options, Options.From))
            return Status;
    if (!Pending.To.empty())
        if (const auto Status = SampleNumber("to", Pending.To, Options, Options.To)) return Status;
    // Equal bounds are allowed, giving an empty range; --from=10 --to=5 is refused.
    if (Options.From > Options.To) return UsageError("--from is past --to");
    // A range's outputs number its samples as the whole recording does.
    Options.FirstSample = Options.From;
    return std::nullopt;
}

// Whether any INPUT is standard input.
bool ReadsStandardInputName(const TOptions& Options) {
    return std::any_of(Options.Inputs.begin(), Options.Inputs.end(), IsStandardInputName);
}

// The row count --reduce-to asks for is known only once the samples are counted: a first pass
// over a file, which standard input cannot be read again after.
TStatus CheckReduceTo(TOptions& Options, TPending&) {
    if (Options.ReduceTo == 0) return std::nullopt;
    // Both settle the rows, so giving both is refused before any type check.
    if (Options.Reduce != 0)
        return UsageError("--reduce-to and --reduce both set the rows: give one of them");
    if (!Options.Type->TakesRows) return UsageError("--reduce-to is for " + RowTypeNames());
    // A header leaves ReduceTo - 1 rows for data, so at least 2 are needed. The message names the
    // type when its AlwaysHeader is set, and --header otherwise.
    if (Options.Header && Options.ReduceTo < 2)
        return UsageError(std::string("--reduce-to with ") +
                          (Options.Type->AlwaysHeader
                               ? std::string(Options.Type->Name) + ", whose first line is a header,"
                               : std::string("--header")) +
                          " needs room for a row after the header");
    if (ReadsStandardInputName(Options))
        return UsageError("--reduce-to counts the samples first, which standard input cannot "
                          "be read twice for: use --reduce=N");
    return std::nullopt;
}

// The folder of every output: one that exists and takes new files, checked before any is made.
TStatus CheckOutputDir(TOptions& Options, TPending&) {
    const std::string& Dir = Options.OutputDir;
    if (Dir.empty()) return std::nullopt;
    // The checks run in order and stop at the first failure, so the folder is looked at on disk
    // only once the rest of the command line holds together.
    if (Options.HasOutput)
        return UsageError("--output-dir does not go with --output, which names a single output");
    if (Options.Info != TOptions::TInfo::None)
        return UsageError("--info writes no file: -O does not go with it");
    if (ReadsStandardInputName(Options))
        return UsageError("--output-dir names each output after its INPUT, and standard input "
                          "has no name: use -o");
    if (!FileApi().Exists(Dir)) return UsageError("--output-dir " + Dir + ": no such folder");
    if (!FileApi().IsFolder(Dir)) return UsageError("--output-dir " + Dir + " is not a folder");
    if (!FileApi().CanWriteFolder(Dir))
        return UsageError("--output-dir " + Dir + ": the folder cannot be written");
    return std::nullopt;
}

} // namespace

std::span<const TOptionName> OptionTable() {
    // The option names, in the order of Rules.
    return Names;
}

std::optional<TParseStop> ParseCommandLine(int argc, char** argv, TOptions& Options) {
    TArguments Arguments(argc, argv, Names.data(), Names.size());
    TPending Pending;
    // The first option whose Apply returns a status ends the parsing there. So --help before an
    // option with a bad value shows the help, and a bad value before --help is the error.
    while (const auto A = Arguments.Next())
        if (const auto Status = Rules[A->Option].Apply(*A, Options, Pending)) return Status;
    // An error in the arguments themselves is looked at only after the loop ends.
    if (!Arguments.Error().empty()) return UsageError(Arguments.Error());
    Options.Inputs = Arguments.Operands();
    // In this order: the first rule broken is the one said.
    for (const auto Check : {CheckInputs, SettleOutputName, CheckPromisedFormat, CheckSplit,
                             CheckInfo, SettleType, SettleRange, CheckReduceTo, CheckOutputDir})
        if (const auto Status = Check(Options, Pending)) return Status;
    return std::nullopt;
}

std::optional<int> ParseOptions(int argc, char** argv, TOptions& Options) {
    const std::optional<TParseStop> Stop = ParseCommandLine(argc, argv, Options);
    if (!Stop) return std::nullopt;
    // No stop means the caller goes on with Options. Otherwise this is the exit status: 0 or 1
    // from Show, or 2 for a usage error.
    return Stop->Kind == TParseStop::TKind::Show ? Show(Stop->Text) : PrintUsageError(Stop->Text);
}

} // namespace tracetext
