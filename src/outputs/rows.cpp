/*
 * Reduces samples to rows through a TRowReducer and counts the bytes such rows take as text. The
 * reducer's callback hands each finished row to a subclass, which writes it as a text line or an
 * npy row; data calls pass straight to the reducer. Finish flushes the reducer before Close, so a
 * last partial row is written before the output ends. PutRowLine and RowLineBytes walk the same
 * columns in the same order, so TRowsSize's count matches what TTextRows writes.
 */
#include "outputs/rows.h"

#include "engine/header.h"
#include "engine/lineformat.h"
#include "engine/numbertext.h"
#include "engine/writer.h"
#include "outputs/npy.h"
#include "outputs/text.h"

namespace tracetext {

namespace {

// Room for a row's line: index, time, four millivolt texts, separators, CR LF, and what the
// texts' fixed-size stores may write past their end.
constexpr std::size_t MaxRowLine = 256;
// The budget is index digits, the time text, four millivolt texts with separators, and CR LF; if
// any text room grows past it, the build fails rather than Line in Write overflowing.
static_assert(MaxRowLine >=
              UnsignedTextRoom + 1 + TSampleTime::MaxText + 1 + 4 * (MillivoltTextRoom + 1) + 2);

// Rows are reckoned as the samples come and handed to the type's own writing.
class TRowsOutput : public TOutput {
public:
    // FSettings is declared before FRows, so it is set up first; the reducer's callback sends each
    // row to the subclass's Write.
    explicit TRowsOutput(const TOutputSettings& Settings)
        : FSettings(Settings),
          FRows(Settings.Reduce, Settings.Export.Millivolts(), Settings.FirstSample,
                [this](const TRowReducer::TRow& Row) { Write(Row); }) {}

    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) override {
        FRows.WriteDataLine(A, B, CalibrationA, CalibrationB);
    }
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) override {
        return FRows.WriteDataRun(Words, Count, CalibrationA, CalibrationB);
    }
    // The reducer finishes first, so its last row still reaches Write before Close.
    void Finish() override {
        FRows.Finish();
        Close();
    }

protected:
    virtual void Write(const TRowReducer::TRow& Row) = 0;
    virtual void Close() = 0;

    const TOutputSettings FSettings;

private:
    TRowReducer FRows;
};

// Text rows through the line writer, split and headed as lines are.
class TTextRows : public TRowsOutput {
public:
    explicit TTextRows(const TOutputSettings& Settings)
        : TRowsOutput(Settings), FWriter(Settings.BlockSize) {}

    void Begin(const TOutputTarget& Target) override {
        BeginLines(FWriter, FSettings, Target);
        FWriter.SetReducedHeader(true);
        // The header is held back until the first row or Close, so it is written exactly once
        // either way.
        FHeaderDue = FSettings.Header;
    }
    void Abandon() noexcept override {
        try {
            FWriter.CloseOutput();
        } catch (...) {
            // The failure that ended the output is the one reported.
        }
    }

private:
    void Write(const TRowReducer::TRow& Row) override {
        WriteHeader();
        // Sized by MaxRowLine, the room PutRowLine assumes.
        char Line[MaxRowLine];
        const char* End = PutRowLine(Line, Row, FSettings.Export);
        FWriter.WriteLine(Line, static_cast<std::size_t>(End - Line));
    }
    void Close() override {
        WriteHeader();
        FWriter.CloseOutput();
    }
    // Written with the first row, or at the end of none: a failure of it is the writing's.
    void WriteHeader() {
        if (!FHeaderDue) return;
        FHeaderDue = false;
        FWriter.WriteHeader();
    }

    TLineWriter FWriter;
    bool FHeaderDue = false;
};

// An npy array of rows, twice the columns a frame has.
class TNpyRows : public TRowsOutput {
public:
    explicit TNpyRows(const TOutputSettings& Settings)
        : TRowsOutput(Settings),
          FArray(Settings.Export.ExportSource, Settings.Export.Millivolts(), Settings.BlockSize) {
        FArray.SetReduced(true);
    }

    void Begin(const TOutputTarget& Target) override { FArray.Begin(Target); }
    void Abandon() noexcept override { FArray.Abandon(); }

private:
    // Row.Min and Row.Max hold each channel's extremes.
    void Write(const TRowReducer::TRow& Row) override { FArray.WriteReducedRow(Row.Min, Row.Max); }
    void Close() override { FArray.Finish(); }

    TNpyWriter FArray;
};

} // namespace

std::unique_ptr<TOutput> MakeTextRows(const TOutputSettings& Settings) {
    return std::make_unique<TTextRows>(Settings);
}

std::unique_ptr<TOutput> MakeNpyRows(const TOutputSettings& Settings) {
    return std::make_unique<TNpyRows>(Settings);
}

// With index on, no rate and channel A only, a row First = 1234 with extremes 12 and 200 in raw
// samples gives "1234;12;200" and CR LF, with ';' as the separator.
char* PutRowLine(char* P, const TRowReducer::TRow& Row, const TExportOptions& Export) {
    const char Separator = Export.ColumnSeparator;
    if (Export.IndexColumn) {
        P = PutUnsigned(P, Row.First);
        *P++ = Separator;
    }
    if (Export.Rate) {
        P = Export.Rate->Put(P, Row.First, Export.Decimal());
        *P++ = Separator;
    }
    bool First = true;
    for (int C = 0; C < 2; ++C) {
        if (!Export.Exports(C)) continue;
        // Each exported channel gives its least and then its greatest value, so two values per
        // channel, separated from any before them.
        for (const std::int64_t V : {Row.Min[C], Row.Max[C]}) {
            if (!First) *P++ = Separator;
            First = false;
            P = Export.Millivolts() ? PutMillivoltText(P, V, Export.Decimal())
                                    : PutUnsigned(P, static_cast<std::uint64_t>(V));
        }
    }
    *P++ = '\r';
    *P++ = '\n';
    return P;
}

std::uint64_t RowLineBytes(const TRowReducer::TRow& Row, const TExportOptions& Export) {
    // Starts at 2 for CR LF; each column adds its text length and one separator, as PutRowLine
    // writes them. The example row above gives 2 + 5 + 2 + 4 = 13 bytes.
    std::uint64_t Bytes = 2;
    if (Export.IndexColumn) Bytes += DigitCount(Row.First) + 1;
    // The time text of the row's first sample alone, as a one-sample range.
    if (Export.Rate) Bytes += Export.Rate->TextBytes(Row.First, Row.First + 1) + 1;
    bool First = true;
    for (int C = 0; C < 2; ++C) {
        if (!Export.Exports(C)) continue;
        for (const std::int64_t V : {Row.Min[C], Row.Max[C]}) {
            Bytes +=
                (First ? 0 : 1) + (Export.Millivolts() ? MillivoltTextLength(V)
                                                       : DigitCount(static_cast<std::uint64_t>(V)));
            First = false;
        }
    }
    return Bytes;
}

// FSettings is a reference, so Settings must outlive this object; each reduced row adds one to the
// count and its line length to the bytes.
TRowsSize::TRowsSize(const TOutputSettings& Settings)
    : FSettings(Settings), FRows(Settings.Reduce, Settings.Export.Millivolts(),
                                 Settings.FirstSample, [this](const TRowReducer::TRow& Row) {
                                     ++FCount;
                                     FBytes += RowLineBytes(Row, FSettings.Export);
                                 }) {}

void TRowsSize::Finish() {
    FRows.Finish();
    const TExportOptions& E = FSettings.Export;
    // Built only for its length, with the same format as the reduced header the text rows write.
    const std::string Header = FSettings.Header
                                   ? HeaderLine(LineFormatOf(E.ExportMode()), E.IndexColumn,
                                                E.Rate.has_value(), E.ColumnSeparator, true)
                                   : std::string();
    // PartsOf splits FCount rows by Split; each part carries a header, so header bytes count once
    // per part.
    FParts = PartsOf(FCount, FSettings.Split, !Header.empty());
    FBytes += FParts * Header.size();
}

} // namespace tracetext
