#pragma once

// Reading UTF-8 strictly, for text that must be well-formed where it goes: a console, JSON, XML.

#include <cstddef>
#include <string>
#include <string_view>

namespace tracetext {

// Stands for a byte that starts no well-formed UTF-8 sequence.
inline constexpr char32_t NotUtf8 = 0xFFFFFFFF;

// The code point at Text[Pos], moving Pos past it. A byte that starts no well-formed sequence (a
// stray continuation, an overlong form, an encoded surrogate, past U+10FFFF, cut short) gives
// NotUtf8 and Pos moves past that byte alone, so that what follows it is judged on its own.
char32_t NextUtf8(std::string_view Text, std::size_t& Pos);

// Text with every byte that NextUtf8 finds no sequence in replaced by U+FFFD.
std::string ValidUtf8(std::string_view Text);

// U+FFFD, the replacement character, in UTF-8.
inline constexpr std::string_view ReplacementUtf8 = "\xEF\xBF\xBD";

} // namespace tracetext
