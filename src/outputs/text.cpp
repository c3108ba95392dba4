/*
 * Writes samples as text lines, one a sample, and reckons ahead how many bytes and files those
 * lines will take. The settling functions check a request and fill in its defaults. MakeText picks
 * reduced rows or the line output; the line output hands each sample or run to a TLineWriter set
 * up by BeginLines, and writes the header just before the first line, or at Finish if no line
 * came. TTextSize is fed the same runs and sums the sample columns from length tables. Its Finish,
 * called after the last run, adds the fixed columns, line ends and headers.
 */
#include "outputs/text.h"

#include "engine/datarun.h"
#include "engine/header.h"
#include "engine/lineformat.h"
#include "engine/locale.h"
#include "engine/numbertext.h"
#include "engine/writer.h"
#include "outputs/rows.h"

namespace tracetext {

namespace {

// One line a sample, through the line writer, whose full blocks a thread of their own writes
// while the next are formatted.
class TTextOutput : public TOutput {
public:
    explicit TTextOutput(const TOutputSettings& Settings)
        : FSettings(Settings), FWriter(Settings.BlockSize) {}

    void Begin(const TOutputTarget& Target) override {
        BeginLines(FWriter, FSettings, Target);
        // The header is only noted here; the first call that writes puts it out, so Begin itself
        // writes nothing.
        FHeaderDue = FSettings.Header;
    }
    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) override {
        if (FHeaderDue) WriteHeader();
        FWriter.WriteDataLine(A, B, CalibrationA, CalibrationB);
    }
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) override {
        if (FHeaderDue) WriteHeader();
        return FWriter.WriteDataRun(Words, Count, CalibrationA, CalibrationB);
    }
    void Finish() override {
        // With no lines at all the header is still written, so an output without samples keeps its
        // header.
        if (FHeaderDue) WriteHeader();
        FWriter.CloseOutput();
    }
    void Abandon() noexcept override {
        try {
            FWriter.CloseOutput();
        } catch (...) {
            // The failure that ended the output is the one reported.
        }
    }

private:
    // Written with the first line, or at the end of none: a failure of it is the writing's, not
    // the making of the file's.
    void WriteHeader() {
        // Cleared before writing, so a header write that throws is not tried again by the next
        // line.
        FHeaderDue = false;
        FWriter.WriteHeader();
    }

    const TOutputSettings FSettings;
    TLineWriter FWriter;
    bool FHeaderDue = false;
};

} // namespace

void BeginLines(TLineWriter& Writer, const TOutputSettings& Settings, const TOutputTarget& Target) {
    if (Target.Owned)
        Writer.AdoptOutput(Target.Fd);
    else
        Writer.UseStandardOutput();
    Writer.UseWriterThread();
    Writer.SetLineOptions(Settings.Export);
    // A range's lines keep the numbers and times of the whole recording.
    Writer.SetFirstLineNumber(Settings.FirstSample);
    if (Settings.Split != 0) Writer.SetSplit(Settings.Split, Target.NextPart);
}

std::optional<std::string> SettleText(TOutputRequest& Request) {
    if (Request.SizeGiven) return "--size is for a picture: -t svg";
    return std::nullopt;
}

std::optional<std::string> SettleCsv(TOutputRequest& Request) {
    TOutputSettings& S = Request.Settings;
    S.Header = true;
    // With the header forced on, Split 1 leaves no line for data in a file: PartsOf would reckon 1
    // - 1 = 0 lines a part.
    if (S.Split == 1) return "--split with csv needs room for a line after the header";
    if (!Request.DecimalGiven) S.Export.DecimalSeparator = UserDecimalSeparator();
    // Settled after the decimal separator, since that is passed in to pick the column separator.
    if (!Request.SeparatorGiven) S.Export.ColumnSeparator = LocaleListSeparator(S.Export.Decimal());
    if (const auto Wrong = CommaBesideComma(S.Export)) return Wrong;
    return SettleText(Request);
}

std::unique_ptr<TOutput> MakeText(const TOutputSettings& Settings) {
    if (Settings.Reduce != 0) return MakeTextRows(Settings);
    return std::make_unique<TTextOutput>(Settings);
}

std::uint64_t PartsOf(std::uint64_t Lines, std::uint64_t Split, bool Header) {
    const std::uint64_t PerPart = Split != 0 ? Split - (Header ? 1 : 0) : 0;
    // Example: 10 lines at Split 4 with a header give 3 lines a part and (10 - 1) / 3 + 1 = 4
    // files. No lines, or parts of 0 lines, still give 1.
    return PerPart != 0 && Lines > PerPart ? (Lines - 1) / PerPart + 1 : 1;
}

std::size_t DigitCount(std::uint64_t V) {
    std::size_t N = 1;
    for (; V >= 10; V /= 10)
        ++N;
    return N;
}

std::size_t MillivoltTextLength(std::int64_t Thousandths) {
    char Text[MillivoltTextRoom];
    // PutMillivoltText returns the end of the text it wrote, so the length is that end less the
    // start.
    return static_cast<std::size_t>(PutMillivoltText(Text, Thousandths, '.') - Text);
}

std::uint8_t MillivoltTextLengthOf(int S, const ChannelCalibration& C) {
    return static_cast<std::uint8_t>(MillivoltTextLength(TextThousandths(S, C)));
}

namespace {

// The digits the numbers From <= i < To take together.
std::uint64_t DigitsBetween(std::uint64_t From, std::uint64_t To) {
    std::uint64_t Sum = 0, Power = 1;
    // D is the digit count of the numbers from Power up to Next. At D = 20, 10^20 would overflow,
    // so Next is the largest 64-bit value. Example: From 8, To 12 adds 2 * 1 for 8 and 9, then 2 *
    // 2 for 10 and 11, giving 6.
    for (std::size_t D = 1; D <= 20 && From < To; ++D) {
        const std::uint64_t Next = D == 20 ? ~0ULL : Power * 10;
        if (From < Next) {
            const std::uint64_t End = To < Next ? To : Next;
            Sum += (End - From) * D;
            From = End;
        }
        Power = Next;
    }
    return Sum;
}

} // namespace

TTextSize::TTextSize(const TOutputSettings& Settings) : FSettings(Settings) {
    // Raw samples 0 to 9 take 1 digit, 10 to 99 take 2, and 100 to 255 take 3.
    for (int S = 0; S < 256; ++S)
        FSampleLength[S] = static_cast<std::uint8_t>(DigitCount(static_cast<unsigned>(S)));
}

std::size_t TTextSize::WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                                    const ChannelCalibration& CalibrationA,
                                    const ChannelCalibration& CalibrationB) {
    const std::size_t N = DataRunLength(Words, Count);
    const TExportOptions& E = FSettings.Export;
    const bool A = E.Exports(0), B = E.Exports(1);
    const std::uint8_t* LengthA = FSampleLength;
    const std::uint8_t* LengthB = FSampleLength;
    // In millivolts each exported channel takes its lengths from a table built for its
    // calibration; otherwise both use the raw digit table.
    if (E.Millivolts()) {
        if (A) LengthA = FLengths[0].Table(CalibrationA);
        if (B) LengthB = FLengths[1].Table(CalibrationB);
    }
    std::uint64_t Sum = 0;
    // The low byte is channel A and the high byte is B: word 0x0C05 gives samples 5 and 12, so
    // lengths 1 + 2 = 3.
    for (std::size_t I = 0; I < N; ++I)
        Sum += (A ? LengthA[Words[I] & 0xFF] : 0) + (B ? LengthB[Words[I] >> 8] : 0);
    FBytes += Sum;
    FLines += N;
    return N;
}

void TTextSize::Finish() {
    // The columns every line has, as the line writer puts them: index, time, separators, CR LF.
    const TExportOptions& E = FSettings.Export;
    const std::uint64_t From = FSettings.FirstSample, To = From + FLines;
    if (E.IndexColumn) FBytes += DigitsBetween(From, To) + FLines;
    if (E.Rate) FBytes += E.Rate->TextBytes(From, To) + FLines;
    // Two line-end bytes a line, plus one separator between the channels when both are exported.
    FBytes += FLines * (2 + (E.Channels() == 2 ? 1 : 0));
    const std::string Header = FSettings.Header
                                   ? HeaderLine(LineFormatOf(E.ExportMode()), E.IndexColumn,
                                                E.Rate.has_value(), E.ColumnSeparator)
                                   : std::string();
    FParts = PartsOf(FLines, FSettings.Split, !Header.empty());
    // Each file starts with its own copy of the header: 4 files carry 4 copies.
    FBytes += FParts * Header.size();
}

} // namespace tracetext
