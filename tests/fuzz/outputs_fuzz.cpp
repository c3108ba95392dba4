// Fuzz target of every output type through the one output interface. The leading bytes choose
// the type, its options, a range and the block sizes, which the type's own rules settle (a set
// they refuse is skipped); the rest is the input, which the engine decodes into the module and
// which is decoded here again, independently, to check each type's promise against its samples.
//
// The leading bytes, in order (tests/fuzz/outputs_seeds.py writes the seeds by the same layout):
//   0  type: its place in the table of types
//   1  channels (bits 0-1 mod 3: a, b, both) | 4 format given | 8 millivolts | 16 index | 32 header
//      | 64 separator given | 128 decimal separator given
//   2  separator (mod 4) | 4 decimal comma | 8 the process-wide separator a comma
//      | 16 no separator of its own, the process-wide one read | 32 size given
//   3  rate: 0 none, else the table's entry (mod its length + 1)
//   4  split: 128 | lines                     5  reduce: 128 | 64 x41 | count - 1
//   6  range: 128 | From / 3                  7  To - From halved, 255 no end
//   8  reader block (mod 8) | output block (bits 3-5)
//   9  1 | a RIFF limit of 72 + 6 x (byte >> 1), for a WAV file to become RF64
//   10, 11  width - 1 (mod 3000), little-endian   12  height: 1 + 6 x byte
//   13  title length (mod 48), the title's bytes following
#include "engine/conversion.h"
#include "engine/header.h"
#include "engine/lineformat.h"
#include "engine/numbertext.h"
#include "engine/samplerange.h"
#include "outputs/facts.h"
#include "outputs/output.h"
#include "outputs/wav.h"
#include "support/testsupport.h"
#include "wellformed.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace tracetext;
using namespace tracetext::test;

namespace {

static_assert(std::endian::native == std::endian::little,
              "the expected arrays hold the host's bytes");

[[noreturn]] void Finding(const std::string& What) {
    std::fprintf(stderr, "finding: %s\n", What.c_str());
    std::abort();
}

constexpr std::uint64_t NoEnd = ~std::uint64_t{0};
using U128 = TWideUnsigned;

// --- The choice ------------------------------------------------------------------------------

// The leading bytes, one at a time; past the end, zeros.
class TBytes {
public:
    TBytes(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
    std::uint8_t Byte() { return FAt < FSize ? FData[FAt++] : 0; }
    std::string Take(std::size_t N) {
        const std::size_t Start = std::min(FAt, FSize);
        FAt = std::min(FSize, Start + N);
        return std::string(reinterpret_cast<const char*>(FData) + Start, FAt - Start);
    }
    std::string Rest() { return Take(FSize); }

private:
    const std::uint8_t* FData;
    std::size_t FSize, FAt = 0;
};

// Rates as a user gives them, with their exact value: Numerator / Denominator hertz.
struct TRate {
    const char* Text;
    std::uint64_t Numerator, Denominator;
};
constexpr TRate Rates[] = {
    {"1", 1, 1},
    {"7", 7, 1},
    {"1000", 1000, 1},
    {"44100", 44100, 1},
    {"48k", 48000, 1},
    {"3M", 3000000, 1},
    {"1.5G", 1500000000, 1},
    {"2147483647", 2147483647, 1},
    {"2.5", 5, 2},
    {"0.3", 3, 10},
    {"33.333333333", 33333333333, 1000000000},
    {"12345.678901", 12345678901, 1000000},
    {"999999999999", 999999999999, 1},
    {"0.000000001", 1, 1000000000},
};
constexpr int ReaderBlocks[] = {1, 2, 3, 5, 8, 61, 1024, BufferWords};
constexpr std::size_t OutputBlocks[] = {1, 2, 3, 7, 64, 100, 4096, 65536};

// One run's choice, settled by its type's rules.
struct TChoice {
    const TOutputKind* Kind = nullptr;
    TOutputSettings Settings;
    const TRate* Rate = nullptr;
    std::uint64_t From = 0, To = NoEnd;
    int ReaderBlock = BufferWords;
    std::uint64_t RiffLimit = 0; // 0: the WAV writer's own

    const TExportOptions& Export() const { return Settings.Export; }
    bool Named(const char* Name) const { return std::strcmp(Kind->Name, Name) == 0; }
    bool Ranged() const { return From != 0 || To != NoEnd; }
};

// The export options of bytes 1 and 2, the converter's defaults where nothing is given: both
// channels in millivolts, with a point.
void ChooseExport(std::uint8_t Export, std::uint8_t Text, TChoice& C, TOutputRequest& Request) {
    TOutputSettings& S = C.Settings;
    TExportOptions& E = S.Export;
    E.ExportSource = (Export & 3) % 3;
    E.DataFormat = 1;
    Request.FormatGiven = (Export & 4) != 0;
    if (Request.FormatGiven) E.DataFormat = (Export & 8) != 0 ? 1 : 0;
    E.IndexColumn = (Export & 16) != 0;
    S.Header = (Export & 32) != 0;
    Request.SeparatorGiven = (Export & 64) != 0;
    if (Request.SeparatorGiven) E.ColumnSeparator = ColumnSeparators[Text % 4].Separator;
    Request.DecimalGiven = (Export & 128) != 0;
    E.DecimalSeparator = Request.DecimalGiven && (Text & 4) != 0 ? ',' : '.';
    DecimalSeparator = (Text & 8) != 0 ? ',' : '.';
    // As the window's lines are: the process-wide separator, read at each value.
    if ((Text & 16) != 0) E.DecimalSeparator.reset();
    Request.SizeGiven = (Text & 32) != 0;
}

// The rest of the leading bytes: rate, split, rows, range, blocks and the picture.
void ChooseRest(TBytes& B, TChoice& C, TOutputRequest& Request) {
    TOutputSettings& S = C.Settings;
    const std::size_t Rate = B.Byte() % (std::size(Rates) + 1);
    if (Rate != 0) {
        C.Rate = &Rates[Rate - 1];
        S.Export.Rate = TSampleTime::Parse(C.Rate->Text);
        if (!S.Export.Rate) Finding(std::string("the rate ") + C.Rate->Text + " does not parse");
        Request.RateAsGiven = C.Rate->Text;
    }
    const std::uint8_t Split = B.Byte(), Reduce = B.Byte(), From = B.Byte(), To = B.Byte();
    S.Split = (Split & 128) != 0 ? Split & 127 : 0;
    if ((Reduce & 128) != 0) S.Reduce = 1 + (Reduce & 63) * ((Reduce & 64) != 0 ? 41 : 1);
    if ((From & 128) != 0) {
        C.From = (From & 127) * 3u;
        C.To = To == 255 ? NoEnd : C.From + To * 2u;
    }
    S.FirstSample = C.From;
    const std::uint8_t Blocks = B.Byte(), Riff = B.Byte();
    C.ReaderBlock = ReaderBlocks[Blocks & 7];
    S.BlockSize = OutputBlocks[(Blocks >> 3) & 7];
    if ((Riff & 1) != 0) C.RiffLimit = 72 + 6u * (Riff >> 1);
    const unsigned Low = B.Byte();
    const unsigned Width = Low | static_cast<unsigned>(B.Byte()) << 8;
    const unsigned Height = B.Byte();
    if (Request.SizeGiven) {
        S.Width = 1 + Width % 3000;
        S.Height = 1 + 6 * Height;
    }
    S.Title = B.Take(B.Byte() % 48);
}

// The choice the leading bytes make, or nothing when the converter would refuse it.
std::optional<TChoice> Choose(TBytes& B) {
    TChoice C;
    const auto Kinds = OutputKinds();
    C.Kind = &Kinds[B.Byte() % Kinds.size()];
    TOutputRequest Request(C.Settings);
    const std::uint8_t Export = B.Byte(), Text = B.Byte();
    ChooseExport(Export, Text, C, Request);
    ChooseRest(B, C, Request);
    // The converter's own rules before the type's: no comma beside a decimal comma, and room
    // for a line after a split's header.
    if (CommaBesideComma(C.Export())) return std::nullopt;
    if (C.Settings.Split == 1 && C.Settings.Header) return std::nullopt;
    if (C.Kind->Settle(Request)) return std::nullopt;
    return C;
}

// --- The input, decoded here ------------------------------------------------------------------

struct TSample {
    std::uint8_t Raw[2]; // A, B
    ChannelCalibration Calibration[2];
};

// The data words of Bytes with the calibrations in force at each, by the record grammar: a word
// whose low byte is 0 starts a record of its length and type; words past the end read as 0, and
// Past is how many of them the last record takes.
std::vector<TSample> DecodeHere(const std::string& Bytes, std::size_t& Past) {
    const std::size_t N = Bytes.size() / 2;
    const auto Word = [&](std::size_t I) -> std::uint32_t {
        if (I >= N) return 0;
        return static_cast<unsigned char>(Bytes[2 * I]) |
               static_cast<unsigned char>(Bytes[2 * I + 1]) << 8;
    };
    std::vector<TSample> Samples;
    ChannelCalibration Calibration[2];
    std::size_t I = 0;
    while (I < N) {
        const std::uint32_t W = Word(I);
        if ((W & 0xFF) != 0) {
            Samples.push_back({{static_cast<std::uint8_t>(W), static_cast<std::uint8_t>(W >> 8)},
                               {Calibration[0], Calibration[1]}});
            ++I;
            continue;
        }
        const std::uint32_t Length = Word(I + 1), Type = Word(I + 2);
        if (Type == 2 || Type == 3) {
            Calibration[Type - 2].Offset = static_cast<std::int16_t>(Word(I + 4));
            I += 6;
        } else if (Type == 11 || Type == 12) {
            Calibration[Type - 11].Scale = (Word(I + 4) << 16 | Word(I + 3)) / 32.0;
            I += 5;
        } else {
            I += Length > 3 ? Length : 3;
        }
    }
    Past = I > N ? I - N : 0;
    return Samples;
}

std::vector<TSample> InRange(const std::vector<TSample>& All, std::uint64_t From,
                             std::uint64_t To) {
    if (From >= All.size() || To <= From) return {};
    return std::vector<TSample>(All.begin() + static_cast<std::ptrdiff_t>(From),
                                To >= All.size() ? All.end()
                                                 : All.begin() + static_cast<std::ptrdiff_t>(To));
}

// A channel's value as the outputs take it: the raw sample, or the thousandths of a millivolt
// its text writes.
std::int64_t ValueOf(const TSample& S, int Channel, bool Millivolts) {
    const int Raw = S.Raw[Channel];
    return Millivolts ? TextThousandths(Raw, S.Calibration[Channel]) : Raw;
}

std::string ValueText(std::int64_t Value, const TExportOptions& E) {
    if (!E.Millivolts()) return std::to_string(Value);
    char Text[MillivoltTextRoom];
    return std::string(Text, PutMillivoltText(Text, Value, E.Decimal()));
}

// The double an array holds for thousandths: the one nearest to their text.
double ArrayValue(std::int64_t Thousandths) {
    char Text[MillivoltTextRoom + 1];
    *PutMillivoltText(Text, Thousandths, '.') = '\0';
    return std::strtod(Text, nullptr);
}

// The rows of Reduce samples each, their extremes found one sample at a time.
struct TRowValues {
    std::uint64_t First = 0;
    std::int64_t Min[2] = {}, Max[2] = {};
};
std::vector<TRowValues> RowsOf(const std::vector<TSample>& Samples, std::uint64_t Reduce,
                               std::uint64_t From, bool Millivolts) {
    std::vector<TRowValues> Rows;
    for (std::size_t I = 0; I < Samples.size(); ++I) {
        if (I % Reduce == 0)
            Rows.push_back({From + I, {INT64_MAX, INT64_MAX}, {INT64_MIN, INT64_MIN}});
        for (int C = 0; C < 2; ++C) {
            const std::int64_t V = ValueOf(Samples[I], C, Millivolts);
            Rows.back().Min[C] = std::min(Rows.back().Min[C], V);
            Rows.back().Max[C] = std::max(Rows.back().Max[C], V);
        }
    }
    return Rows;
}

// --- The run ---------------------------------------------------------------------------------

// The one folder of this process's files.
const TTempDir& Folder() {
    static const TTempDir Dir;
    return Dir;
}

std::string PartName(std::size_t Part) {
    return Folder().Path("part-" + std::to_string(Part));
}

std::unique_ptr<TOutput> MakeOutput(const TChoice& C, const TOutputSettings& Settings) {
    if (C.Named("wav") && C.RiffLimit != 0)
        return std::make_unique<TWavWriter>(
            Settings.Export.ExportSource,
            static_cast<std::uint32_t>(*Settings.Export.Rate->WholeHertz()), C.RiffLimit,
            Settings.BlockSize);
    return C.Kind->Make(Settings);
}

// Decodes the input into Output as the converter does, through the range when there is one.
void Decode(TDecoding& Run, TOutput& Output, const TChoice& C) {
    Run.Begin();
    if (C.Ranged()) {
        TSampleRange<TOutput> Range(Output, C.From, C.To);
        Run.DecodeInto(Range, Range.Done);
    } else {
        const bool NoStop = false;
        Run.DecodeInto(Output, NoStop);
    }
}

// The files one run writes, a part each, with these block sizes.
std::vector<std::string> Convert(const TChoice& C, int ReaderBlock, std::size_t OutputBlock) {
    TOutputSettings Settings = C.Settings;
    Settings.BlockSize = OutputBlock;
    std::size_t Parts = 0;
    const auto Create = [&Parts] {
        const int Fd =
            ::open(PartName(++Parts).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (Fd < 0) Finding("a part cannot be made");
        return Fd;
    };
    try {
        const std::unique_ptr<TOutput> Output = MakeOutput(C, Settings);
        TDecoding Run(ReaderBlock);
        if (!Run.OpenInput(Folder().Path("input"))) Finding("the input does not open");
        TOutputTarget Target;
        Target.Fd = Create();
        if (Settings.Split != 0) Target.NextPart = Create;
        Output->Begin(Target);
        Decode(Run, *Output, C);
        Run.CloseInput();
        Output->Finish();
    } catch (...) {
        Finding("a conversion raised");
    }
    std::vector<std::string> Files;
    for (std::size_t Part = 1; Part <= Parts; ++Part) {
        Files.push_back(ReadFile(PartName(Part)));
        ::unlink(PartName(Part).c_str());
    }
    return Files;
}

// --- Text lines and rows ---------------------------------------------------------------------

// The lines of a text output's parts, CR LF taken off and the headers checked and dropped: each
// part starts with the header when there is one and holds at most Split lines, all but the last
// exactly Split; only an output of one part may be empty.
std::vector<std::string> DataLines(const std::vector<std::string>& Parts, const std::string& Header,
                                   std::uint64_t Split) {
    std::vector<std::string> Lines;
    for (std::size_t P = 0; P < Parts.size(); ++P) {
        const std::string& Part = Parts[P];
        if (Part.empty() && Parts.size() > 1) Finding("an empty part of a split");
        if (!Header.empty() && Part.compare(0, Header.size(), Header) != 0)
            Finding("a part without the header at its top");
        std::uint64_t InPart = Header.empty() ? 0 : 1;
        for (std::size_t At = Header.size(); At < Part.size(); ++InPart) {
            const std::size_t End = Part.find("\r\n", At);
            if (End == std::string::npos) Finding("a line without CR LF");
            Lines.push_back(Part.substr(At, End - At));
            if (Lines.back().find_first_of("\r\n") != std::string::npos)
                Finding("a CR or LF inside a line");
            At = End + 2;
        }
        if (Split != 0 && (InPart > Split || (P + 1 < Parts.size() && InPart != Split)))
            Finding("a part of " + std::to_string(InPart) +
                    " lines at --split=" + std::to_string(Split));
    }
    return Lines;
}

void ExpectText(const std::string& Line, std::size_t& At, const std::string& Text,
                const char* What) {
    if (Line.compare(At, Text.size(), Text) != 0)
        Finding(std::string(What) + " wrong in \"" + Line + "\": \"" + Text + "\" expected");
    At += Text.size();
}

// The time column at At: whole seconds and the least decimals D with 10^D >= the rate, Number /
// rate rounded half to even.
void ExpectTime(const std::string& Line, std::size_t& At, std::uint64_t Number, const TChoice& C) {
    int Decimals = 0;
    for (U128 Unit = 1; Unit * C.Rate->Denominator < C.Rate->Numerator; Unit *= 10)
        ++Decimals;
    U128 Units = 0;
    const std::size_t Start = At;
    for (; At < Line.size() && At - Start < 30 && Line[At] >= '0' && Line[At] <= '9'; ++At)
        Units = Units * 10 + static_cast<unsigned>(Line[At] - '0');
    if (At == Start || (At - Start > 1 && Line[Start] == '0'))
        Finding("a time's whole seconds malformed in \"" + Line + "\"");
    if (Decimals > 0) ExpectText(Line, At, std::string(1, C.Export().Decimal()), "the time");
    for (int D = 0; D < Decimals; ++D, ++At) {
        if (At >= Line.size() || Line[At] < '0' || Line[At] > '9')
            Finding("a time's decimals malformed in \"" + Line + "\"");
        Units = Units * 10 + static_cast<unsigned>(Line[At] - '0');
    }
    U128 Scaled = static_cast<U128>(Number) * C.Rate->Denominator;
    for (int D = 0; D < Decimals; ++D)
        Scaled *= 10;
    const U128 Rest = Scaled % C.Rate->Numerator;
    U128 Expected = Scaled / C.Rate->Numerator;
    if (2 * Rest > C.Rate->Numerator || (2 * Rest == C.Rate->Numerator && (Expected & 1) != 0))
        ++Expected;
    if (Units != Expected) Finding("the time of sample " + std::to_string(Number) + " wrong");
}

// The index and time columns that a line of sample Number starts with.
void ExpectLeadingColumns(const std::string& Line, std::size_t& At, std::uint64_t Number,
                          const TChoice& C) {
    const std::string Separator(1, C.Export().ColumnSeparator);
    if (C.Export().IndexColumn) ExpectText(Line, At, std::to_string(Number) + Separator, "index");
    if (C.Export().Rate) {
        ExpectTime(Line, At, Number, C);
        ExpectText(Line, At, Separator, "the time column's end");
    }
}

// The line's columns after the leading ones: exactly these values, and nothing after them.
void ExpectValues(const std::string& Line, std::size_t At, const std::vector<std::int64_t>& Values,
                  const TExportOptions& E) {
    std::string Text;
    for (const std::int64_t V : Values) {
        if (!Text.empty()) Text += E.ColumnSeparator;
        Text += ValueText(V, E);
    }
    ExpectText(Line, At, Text, "the values");
    if (At != Line.size()) Finding("a line longer than its columns: \"" + Line + "\"");
}

// The header as the text module writes it, checked to name as many columns as its lines have.
std::string HeaderOf(const TChoice& C) {
    const TExportOptions& E = C.Export();
    if (!C.Settings.Header) return {};
    const bool Rows = C.Settings.Reduce != 0;
    const std::string Header = HeaderLine(LineFormatOf(E.ExportMode()), E.IndexColumn,
                                          E.Rate.has_value(), E.ColumnSeparator, Rows);
    const auto Columns =
        static_cast<std::size_t>(std::count(Header.begin(), Header.end(), E.ColumnSeparator)) + 1;
    const std::size_t Expected = (E.IndexColumn ? 1 : 0) + (E.Rate ? 1 : 0) +
                                 static_cast<std::size_t>(E.Channels()) * (Rows ? 2 : 1);
    if (Columns != Expected || Header.size() < 2 || Header.substr(Header.size() - 2) != "\r\n")
        Finding("a header of other columns than its lines: " + Header);
    return Header;
}

// The parts Lines lines take.
std::uint64_t PartsFor(std::uint64_t Lines, const TChoice& C) {
    const std::uint64_t Split = C.Settings.Split;
    const std::uint64_t PerPart = Split == 0 ? 0 : Split - (C.Settings.Header ? 1 : 0);
    return PerPart == 0 || Lines <= PerPart ? 1 : (Lines + PerPart - 1) / PerPart;
}

// One line a sample of the range, numbered and timed as in the whole recording.
void CheckLines(const std::vector<std::string>& Lines, const TChoice& C,
                const std::vector<TSample>& Samples) {
    if (Lines.size() != Samples.size())
        Finding(std::to_string(Lines.size()) + " lines of " + std::to_string(Samples.size()) +
                " samples");
    const TExportOptions& E = C.Export();
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        std::size_t At = 0;
        ExpectLeadingColumns(Lines[I], At, C.From + I, C);
        std::vector<std::int64_t> Values;
        for (int Channel = 0; Channel < 2; ++Channel)
            if (E.Exports(Channel)) Values.push_back(ValueOf(Samples[I], Channel, E.Millivolts()));
        ExpectValues(Lines[I], At, Values, E);
    }
}

// One row per Reduce samples, each the least and greatest value of each exported channel.
void CheckRows(const std::vector<std::string>& Lines, const TChoice& C,
               const std::vector<TRowValues>& Rows) {
    if (Lines.size() != Rows.size())
        Finding(std::to_string(Lines.size()) + " rows where " + std::to_string(Rows.size()) +
                " are due");
    const TExportOptions& E = C.Export();
    for (std::size_t I = 0; I < Lines.size(); ++I) {
        std::size_t At = 0;
        ExpectLeadingColumns(Lines[I], At, Rows[I].First, C);
        std::vector<std::int64_t> Values;
        for (int Channel = 0; Channel < 2; ++Channel)
            if (E.Exports(Channel))
                Values.insert(Values.end(), {Rows[I].Min[Channel], Rows[I].Max[Channel]});
        ExpectValues(Lines[I], At, Values, E);
    }
}

// What --info says of the text is what the text module wrote.
void CheckFacts(const std::vector<std::string>& Parts, const TChoice& C,
                const std::vector<TSample>& Samples) {
    TBufferedFile Reader(C.ReaderBlock);
    if (!Reader.Open(Folder().Path("input"))) Finding("the input does not open for the facts");
    TRecordingFacts Facts;
    try {
        Facts = GatherFacts(Reader, C.Settings, C.To);
    } catch (...) {
        Finding("gathering the facts raised");
    }
    std::uint64_t Bytes = 0;
    for (const std::string& Part : Parts)
        Bytes += Part.size();
    if (Facts.TextBytes != Bytes)
        Finding("text_bytes " + std::to_string(Facts.TextBytes) + " where the text has " +
                std::to_string(Bytes));
    if (Facts.Parts != Parts.size())
        Finding("parts " + std::to_string(Facts.Parts) + " where the text has " +
                std::to_string(Parts.size()));
    if (Facts.Samples != Samples.size()) Finding("the facts count other samples");
}

void CheckText(const std::vector<std::string>& Parts, const TChoice& C,
               const std::vector<TSample>& Samples) {
    const bool Reduced = C.Settings.Reduce != 0;
    const std::vector<TRowValues> Rows =
        Reduced ? RowsOf(Samples, C.Settings.Reduce, C.From, C.Export().Millivolts())
                : std::vector<TRowValues>{};
    const std::uint64_t Lines = Reduced ? Rows.size() : Samples.size();
    if (Parts.size() != PartsFor(Lines, C))
        Finding(std::to_string(Parts.size()) + " parts where " +
                std::to_string(PartsFor(Lines, C)) + " are due");
    const std::vector<std::string> Data = DataLines(Parts, HeaderOf(C), C.Settings.Split);
    if (Reduced)
        CheckRows(Data, C, Rows);
    else
        CheckLines(Data, C, Samples);
    CheckFacts(Parts, C, Samples);
}

// --- Arrays ----------------------------------------------------------------------------------

// The values an array's frames hold, in order: a sample's channels, or a row's extremes.
std::vector<std::int64_t> FrameValues(const TChoice& C, const std::vector<TSample>& Samples,
                                      std::uint64_t& Frames) {
    const TExportOptions& E = C.Export();
    std::vector<std::int64_t> Values;
    if (C.Settings.Reduce == 0) {
        for (const TSample& S : Samples)
            for (int Channel = 0; Channel < 2; ++Channel)
                if (E.Exports(Channel)) Values.push_back(ValueOf(S, Channel, E.Millivolts()));
        Frames = Samples.size();
        return Values;
    }
    const std::vector<TRowValues> Rows = RowsOf(Samples, C.Settings.Reduce, C.From, E.Millivolts());
    for (const TRowValues& R : Rows)
        for (int Channel = 0; Channel < 2; ++Channel)
            if (E.Exports(Channel)) Values.insert(Values.end(), {R.Min[Channel], R.Max[Channel]});
    Frames = Rows.size();
    return Values;
}

// What an npy header's dictionary says, read as Python reads its literal.
struct TNpyHeader {
    std::string Descr;
    bool FortranOrder = true;
    std::vector<std::uint64_t> Shape;
};

class TDictReader {
public:
    explicit TDictReader(const std::string& Text) : S(Text) {}
    TNpyHeader Read();

private:
    void Space() {
        while (At < S.size() && S[At] == ' ')
            ++At;
    }
    bool Take(const char* Text) {
        Space();
        const std::size_t N = std::strlen(Text);
        if (S.compare(At, N, Text) != 0) return false;
        At += N;
        return true;
    }
    void Expect(const char* Text) {
        if (!Take(Text)) Finding(std::string("npy header: '") + Text + "' expected in " + S);
    }
    std::string String() {
        Expect("'");
        const std::size_t End = S.find('\'', At);
        if (End == std::string::npos) Finding("npy header: a string without its end");
        const std::string Text = S.substr(At, End - At);
        At = End + 1;
        return Text;
    }
    bool Boolean() {
        if (Take("True")) return true;
        Expect("False");
        return false;
    }
    std::vector<std::uint64_t> Tuple();

    const std::string& S;
    std::size_t At = 0;
};

std::vector<std::uint64_t> TDictReader::Tuple() {
    Expect("(");
    std::vector<std::uint64_t> Items;
    while (!Take(")")) {
        Space();
        const std::size_t Start = At;
        std::uint64_t V = 0;
        for (; At < S.size() && At - Start < 19 && S[At] >= '0' && S[At] <= '9'; ++At)
            V = V * 10 + static_cast<unsigned>(S[At] - '0');
        if (At == Start) Finding("npy header: a number expected in the shape of " + S);
        Items.push_back(V);
        if (Take(",")) continue;
        // A single item is a tuple only with its comma.
        if (Items.size() == 1) Finding("npy header: a shape that is no tuple in " + S);
        Expect(")");
        break;
    }
    return Items;
}

TNpyHeader TDictReader::Read() {
    TNpyHeader H;
    int Keys = 0;
    Expect("{");
    while (!Take("}")) {
        const std::string Key = String();
        Expect(":");
        if (Key == "descr")
            H.Descr = String();
        else if (Key == "fortran_order")
            H.FortranOrder = Boolean();
        else if (Key == "shape")
            H.Shape = Tuple();
        else
            Finding("npy header: key " + Key);
        ++Keys;
        if (!Take(",")) {
            Expect("}");
            break;
        }
    }
    Space();
    if (Keys != 3 || At != S.size()) Finding("npy header: " + S);
    return H;
}

// The bytes the values take in an array: raw samples a byte each, millivolts as doubles.
std::string ArrayBytes(const std::vector<std::int64_t>& Values, bool Millivolts) {
    std::string Bytes;
    for (const std::int64_t V : Values) {
        if (!Millivolts) {
            Bytes += static_cast<char>(V);
            continue;
        }
        const double D = ArrayValue(V);
        char Item[sizeof D];
        std::memcpy(Item, &D, sizeof D);
        Bytes.append(Item, sizeof D);
    }
    return Bytes;
}

// The header states the dtype and the shape, and the file holds exactly that many items.
void CheckNpy(const std::string& File, const TChoice& C, const std::vector<TSample>& Samples) {
    std::uint64_t Frames = 0;
    const std::vector<std::int64_t> Values = FrameValues(C, Samples, Frames);
    const bool Millivolts = C.Export().Millivolts();
    if (File.size() < 10 || File.compare(0, 8, std::string("\x93NUMPY\x01\x00", 8)) != 0)
        Finding("no npy 1.0 magic");
    const std::size_t Length = static_cast<unsigned char>(File[8]) |
                               static_cast<std::size_t>(static_cast<unsigned char>(File[9])) << 8;
    const std::size_t Start = 10 + Length;
    if (Start % 64 != 0 || File.size() < Start || File[Start - 1] != '\n')
        Finding("an npy header of " + std::to_string(Start) + " bytes");
    const TNpyHeader H = TDictReader(File.substr(10, Length - 1)).Read();
    if (H.Descr != (Millivolts ? "<f8" : "|u1") || H.FortranOrder) Finding("npy dtype " + H.Descr);
    const std::uint64_t Width =
        static_cast<std::uint64_t>(C.Export().Channels()) * (C.Settings.Reduce != 0 ? 2 : 1);
    const std::vector<std::uint64_t> Shape =
        Width == 1 ? std::vector<std::uint64_t>{Frames} : std::vector<std::uint64_t>{Frames, Width};
    if (H.Shape != Shape) Finding("npy shape wrong");
    if (File.size() != Start + Frames * Width * (Millivolts ? 8 : 1))
        Finding("an npy file of " + std::to_string(File.size()) + " bytes for its shape");
    if (File.compare(Start, std::string::npos, ArrayBytes(Values, Millivolts)) != 0)
        Finding("npy values wrong");
}

std::uint64_t Le(const std::string& S, std::size_t At, int Bytes) {
    std::uint64_t V = 0;
    for (int I = Bytes - 1; I >= 0; --I)
        V = V << 8 | static_cast<unsigned char>(S[At + static_cast<std::size_t>(I)]);
    return V;
}

// What the chunks of a WAV file say, walked from the first to the file's end.
struct TWavChunks {
    bool Fmt = false, Ds64 = false;
    std::uint64_t Channels = 0, Rate = 0, ByteRate = 0, Align = 0, Bits = 0, Format = 0;
    std::uint64_t Riff64 = 0, Data64 = 0, Frames64 = 0;
    std::optional<std::string> Data;
};

void ReadChunk(const std::string& F, const std::string& Id, std::size_t At, std::uint64_t Size,
               TWavChunks& W) {
    if (Id == "ds64") {
        if (W.Fmt || W.Data || Size < 28) Finding("a ds64 chunk out of place");
        W.Ds64 = true;
        W.Riff64 = Le(F, At, 8);
        W.Data64 = Le(F, At + 8, 8);
        W.Frames64 = Le(F, At + 16, 8);
        if (Le(F, At + 24, 4) != 0) Finding("a ds64 table of chunk sizes");
    } else if (Id == "fmt ") {
        if (Size != 16 || W.Fmt) Finding("a fmt chunk of " + std::to_string(Size) + " bytes");
        W.Fmt = true;
        W.Format = Le(F, At, 2);
        W.Channels = Le(F, At + 2, 2);
        W.Rate = Le(F, At + 4, 4);
        W.ByteRate = Le(F, At + 8, 4);
        W.Align = Le(F, At + 12, 2);
        W.Bits = Le(F, At + 14, 2);
    } else if (Id == "data") {
        if (!W.Fmt || W.Data) Finding("a data chunk out of place");
        W.Data = F.substr(At, Size);
    }
}

TWavChunks WavChunks(const std::string& F, bool Rf64) {
    TWavChunks W;
    for (std::size_t At = 12; At < F.size();) {
        if (F.size() - At < 8) Finding("a WAV chunk's header cut short");
        const std::string Id = F.substr(At, 4);
        std::uint64_t Size = Le(F, At + 4, 4);
        if (Rf64 && Id == "data" && Size == 0xFFFFFFFF) Size = W.Data64;
        if (Rf64 && !W.Ds64 && Id != "ds64") Finding("RF64 without ds64 first");
        At += 8;
        if (Size > F.size() - At) Finding("a WAV chunk past the file's end");
        ReadChunk(F, Id, At, Size, W);
        At += Size;
        if (Size % 2 != 0) {
            if (At >= F.size() || F[At] != '\0') Finding("an odd chunk without its pad byte");
            ++At;
        }
    }
    if (!W.Data) Finding("no data chunk");
    return W;
}

// The RIFF (or RF64) sizes match the file, and the format chunk the samples.
void CheckWav(const std::string& File, const TChoice& C, const std::vector<TSample>& Samples) {
    if (File.size() < 12 || File.compare(8, 4, "WAVE") != 0) Finding("no WAVE file");
    const bool Rf64 = File.compare(0, 4, "RF64") == 0;
    if (!Rf64 && File.compare(0, 4, "RIFF") != 0) Finding("neither RIFF nor RF64");
    const std::uint64_t Limit = C.RiffLimit != 0 ? C.RiffLimit : TWavWriter::RiffLimit;
    if (Rf64 != (File.size() - 8 > Limit)) Finding("RF64 where RIFF holds the size, or not");
    if (Le(File, 4, 4) != (Rf64 ? 0xFFFFFFFF : File.size() - 8)) Finding("the RIFF size wrong");
    const TWavChunks W = WavChunks(File, Rf64);
    if (Rf64 && (W.Riff64 != File.size() - 8 || W.Frames64 != Samples.size()))
        Finding("the ds64 sizes wrong");
    const std::uint64_t Channels = static_cast<std::uint64_t>(C.Export().Channels());
    const std::uint64_t Hertz = *C.Export().Rate->WholeHertz();
    if (W.Format != 1 || W.Channels != Channels || W.Rate != Hertz ||
        W.ByteRate != Hertz * Channels || W.Align != Channels || W.Bits != 8)
        Finding("the fmt chunk wrong");
    std::uint64_t Frames = 0;
    if (*W.Data != ArrayBytes(FrameValues(C, Samples, Frames), false)) Finding("WAV samples wrong");
}

// --- The picture -----------------------------------------------------------------------------

void CheckSvg(const std::string& File) {
    std::string Root;
    if (const auto Fault = XmlFault(File, Root))
        Finding("the picture is not well-formed: " + *Fault);
    if (Root != "svg") Finding("the picture's root is " + Root);
}

// The parts one run writes: a text output's are Split's, every other type writes one file.
void CheckPromise(const std::vector<std::string>& Parts, const TChoice& C,
                  const std::vector<TSample>& Samples) {
    if (C.Named("text") || C.Named("csv")) return CheckText(Parts, C, Samples);
    if (Parts.size() != 1) Finding(std::string(C.Kind->Name) + " wrote other than one file");
    if (C.Named("npy")) return CheckNpy(Parts[0], C, Samples);
    if (C.Named("wav")) return CheckWav(Parts[0], C, Samples);
    if (C.Named("svg")) return CheckSvg(Parts[0]);
    Finding(std::string("a type with no promise checked: ") + C.Kind->Name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    TBytes Bytes(Data, Size);
    const std::optional<TChoice> C = Choose(Bytes);
    if (!C) return 0;
    const std::string Input = Bytes.Rest();
    std::size_t Past = 0;
    const std::vector<TSample> Samples = InRange(DecodeHere(Input, Past), C->From, C->To);
    // The reader reads again for every word past the end: a record that runs far past it makes
    // a slow run that finds nothing a short one does not.
    if (Past > 1024) return 0;
    // Thousands of one-line files would make a run slow, and find nothing more.
    const std::uint64_t Lines = C->Settings.Reduce != 0
                                    ? (Samples.size() + C->Settings.Reduce - 1) / C->Settings.Reduce
                                    : Samples.size();
    if (PartsFor(Lines, *C) > 64) return 0;
    WriteFile(Folder().Path("input"), Input);
    const std::vector<std::string> Parts = Convert(*C, C->ReaderBlock, C->Settings.BlockSize);
    if (Convert(*C, BufferWords, TOutputSettings().BlockSize) != Parts)
        Finding("the output depends on the block sizes");
    CheckPromise(Parts, *C, Samples);
    return 0;
}
