#pragma once

#include "engine/numbertext.h"
#include "engine/sampletime.h"

#include <cstdint>
#include <optional>

namespace tracetext {

// The line format selector: data format index OR twice the export source index; 0..5 write.
constexpr std::int32_t MakeExportMode(std::int32_t DataFormat, std::int32_t ExportSource) {
    return DataFormat | static_cast<std::int32_t>(static_cast<std::uint32_t>(ExportSource) << 1);
}

// What a job exports and how its numbers are written: the one value every output type takes.
struct TExportOptions {
    std::int32_t DataFormat = -1;   // 0 samples, 1 millivolts
    std::int32_t ExportSource = -1; // 0 channel A, 1 channel B, 2 both
    char ColumnSeparator = '\t';
    // Nothing for the process-wide DecimalSeparator, read at each value.
    std::optional<char> DecimalSeparator;
    bool IndexColumn = false; // a first column with the line's number
    // The sample rate: a column with each sample's time, after the index column; the picture's
    // time axis, a sound's rate.
    std::optional<TSampleTime> Rate;

    std::int32_t ExportMode() const { return MakeExportMode(DataFormat, ExportSource); }
    bool Millivolts() const { return DataFormat == 1; }
    // Whether channel C (0 A, 1 B) is exported, and how many are.
    bool Exports(int C) const { return ExportSource == 2 || ExportSource == C; }
    int Channels() const { return ExportSource == 2 ? 2 : 1; }
    // The separator of a value written now.
    char Decimal() const { return DecimalSeparator.value_or(tracetext::DecimalSeparator); }
    bool operator==(const TExportOptions&) const = default;
};

// The separators a user chooses from, by the converter's names and in the order of the window's
// lists: the window's column list holds the first two.
struct TNamedSeparator {
    const char* Name;
    char Separator;
};
inline constexpr TNamedSeparator ColumnSeparators[] = {
    {"tab", '\t'}, {"space", ' '}, {"semicolon", ';'}, {"comma", ','}};
inline constexpr std::int32_t WindowColumnSeparators = 2;
inline constexpr TNamedSeparator DecimalSeparators[] = {{",", ','}, {".", '.'}};

// The window's lists, by index: any other column separator index is a tab, and any other
// decimal separator index chooses none.
char ColumnSeparatorOfIndex(std::int32_t Index);
std::optional<char> DecimalSeparatorOfIndex(std::int32_t Index);
// The decimal list's index that stands for Separator: the comma's, else the point's.
std::int32_t DecimalSeparatorIndex(char Separator);

// The lines the window's lists choose. Their decimal separator is the process-wide one, which
// the window's run sets from its own list (ApplyDecimalSeparatorIndex).
TExportOptions WindowExportOptions(std::int32_t DataFormat, std::int32_t ExportSource,
                                   std::int32_t ColumnSeparatorIndex);
// The user locale's decimal separator, as near as the list's choices come.
char UserDecimalSeparator();
// Sets DecimalSeparator to the one the list chooses at Index; none leaves it as it is.
void ApplyDecimalSeparatorIndex(std::int32_t Index);

} // namespace tracetext
