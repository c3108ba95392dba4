#pragma once

namespace tracetext {

// Sets DecimalSeparator from the user's locale: its decimal symbol when that is one character,
// "." otherwise.
void LoadDecimalSeparatorFromLocale();

// The user locale's decimal symbol by the same rule, without changing DecimalSeparator.
char LocaleDecimalSeparator();

} // namespace tracetext
