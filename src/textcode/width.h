#pragma once

// How wide text is on a terminal, for a status line that must never wrap.

#include <cstddef>
#include <string>

namespace tracetext {

// Columns the code point C takes on a terminal: two for an East Asian wide or fullwidth
// character or an emoji, one for any other, even one of no width.
std::size_t CodePointColumns(char32_t C);

// Columns Text takes on a terminal: CodePointColumns of each character, and one for each byte
// that is not valid UTF-8.
std::size_t DisplayColumns(const std::string& Text);

} // namespace tracetext
