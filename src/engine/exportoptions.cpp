/*
 * Turns the window's list indices into separators and into the options of its text lines.
 */
#include "engine/exportoptions.h"

#include "engine/locale.h"

#include <iterator>

namespace tracetext {

char ColumnSeparatorOfIndex(std::int32_t Index) {
    // The bound is WindowColumnSeparators, not the table's size: Index 3 gives a tab, not a comma.
    return ColumnSeparators[Index >= 0 && Index < WindowColumnSeparators ? Index : 0].Separator;
}

std::optional<char> DecimalSeparatorOfIndex(std::int32_t Index) {
    if (Index < 0 || Index >= static_cast<std::int32_t>(std::size(DecimalSeparators)))
        return std::nullopt;
    return DecimalSeparators[Index].Separator;
}

std::int32_t DecimalSeparatorIndex(char Separator) {
    return Separator == DecimalSeparators[0].Separator ? 0 : 1;
}

TExportOptions WindowExportOptions(std::int32_t DataFormat, std::int32_t ExportSource,
                                   std::int32_t ColumnSeparatorIndex) {
    // Other fields keep their defaults: no index or time column, and the process-wide decimal
    // separator.
    TExportOptions Lines;
    Lines.DataFormat = DataFormat;
    Lines.ExportSource = ExportSource;
    Lines.ColumnSeparator = ColumnSeparatorOfIndex(ColumnSeparatorIndex);
    return Lines;
}

char UserDecimalSeparator() {
    // DecimalSeparatorIndex returns 0 or 1, both in the two-entry table, so the optional always
    // holds a value.
    return *DecimalSeparatorOfIndex(DecimalSeparatorIndex(LocaleDecimalSeparator()));
}

void ApplyDecimalSeparatorIndex(std::int32_t Index) {
    if (const std::optional<char> Separator = DecimalSeparatorOfIndex(Index))
        DecimalSeparator = *Separator;
}

} // namespace tracetext
