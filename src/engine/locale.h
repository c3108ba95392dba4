#pragma once

namespace tracetext {

// Sets DecimalSeparator from the user's locale: its decimal symbol when that is one character,
// "." otherwise.
void LoadDecimalSeparatorFromLocale();

// The user locale's decimal symbol by the same rule, without changing DecimalSeparator.
char LocaleDecimalSeparator();

// The column separator a spreadsheet of the user's locale expects beside Decimal: on Windows
// the locale's list separator when it is a tab, space, semicolon or comma other than Decimal;
// otherwise ';' beside a decimal comma and ',' beside a decimal point.
char LocaleListSeparator(char Decimal);

} // namespace tracetext
