#pragma once

#include "engine/calibrationvalues.h"
#include "outputs/output.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tracetext {

// Text lines, and text for a spreadsheet: a header line and the locale's separators.
std::optional<std::string> SettleText(TOutputRequest& Request);
std::optional<std::string> SettleCsv(TOutputRequest& Request);
class TLineWriter;
// Starts Writer's lines on Target as Settings ask: their columns, first number and split.
void BeginLines(TLineWriter& Writer, const TOutputSettings& Settings, const TOutputTarget& Target);
// Lines, or reduced rows with Reduce.
std::unique_ptr<TOutput> MakeText(const TOutputSettings& Settings);

// The files Lines lines take at Split lines a file (0: one file), each starting with the header
// when Header; one file however few lines.
std::uint64_t PartsOf(std::uint64_t Lines, std::uint64_t Split, bool Header);

// The length of a number's text as PutUnsigned writes it.
std::size_t DigitCount(std::uint64_t V);
// The length of a millivolt text as PutMillivoltText writes it, whatever the separator.
std::size_t MillivoltTextLength(std::int64_t Thousandths);
// The length of the millivolt text of raw sample S under C.
std::uint8_t MillivoltTextLengthOf(int S, const ChannelCalibration& C);

// The bytes of the text lines Settings ask for, one a sample, reckoned from the columns the lines
// are written with but without writing them: fed as the output would be.
class TTextSize {
public:
    explicit TTextSize(const TOutputSettings& Settings);

    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB);
    // Ends the count: the bytes of all lines and headers, and the files they take.
    void Finish();
    std::uint64_t Bytes() const { return FBytes; }
    std::uint64_t Parts() const { return FParts; }

private:
    const TOutputSettings& FSettings;
    std::uint64_t FLines = 0;
    std::uint64_t FBytes = 0;
    std::uint64_t FParts = 1;
    std::uint8_t FSampleLength[256];
    TCalibrationValues<std::uint8_t, MillivoltTextLengthOf> FLengths[2];
};

} // namespace tracetext
