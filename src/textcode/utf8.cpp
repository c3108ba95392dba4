/*
 * Decodes UTF-8 strictly, one code point at a time. ValidUtf8 uses it to copy each well-formed
 * sequence unchanged and to put U+FFFD's three bytes in place of each byte that starts none.
 */
#include "textcode/utf8.h"

#include <string>

namespace tracetext {

char32_t NextUtf8(std::string_view Text, std::size_t& Pos) {
    const auto Byte = [&](std::size_t I) { return static_cast<char32_t>(Text[I]) & 0xFF; };
    const char32_t Lead = Byte(Pos);
    std::size_t Length = 1;
    char32_t Value = Lead, Least = 0;
    // Leads 0x80 to 0xC1 and 0xF5 and up start no sequence. ASCII keeps Length 1 and a Least of 0,
    // so it passes every check below.
    if (Lead >= 0xC2 && Lead <= 0xDF) {
        Length = 2, Value = Lead & 0x1F, Least = 0x80;
    } else if ((Lead & 0xF0) == 0xE0) {
        Length = 3, Value = Lead & 0x0F, Least = 0x800;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
        Length = 4, Value = Lead & 0x07, Least = 0x10000;
    } else if (Lead >= 0x80) {
        ++Pos;
        return NotUtf8;
    }
    if (Pos + Length > Text.size()) {
        ++Pos;
        return NotUtf8;
    }
    for (std::size_t I = 1; I < Length; ++I) {
        const char32_t Next = Byte(Pos + I);
        if ((Next & 0xC0) != 0x80) {
            ++Pos;
            return NotUtf8;
        }
        Value = Value << 6 | (Next & 0x3F);
    }
    // Example: ED A0 80 decodes to 0xD800, a surrogate, and is refused.
    if (Value < Least || Value > 0x10FFFF || (Value >= 0xD800 && Value <= 0xDFFF)) {
        ++Pos;
        return NotUtf8;
    }
    Pos += Length;
    return Value;
}

std::string ValidUtf8(std::string_view Text) {
    std::string Out;
    Out.reserve(Text.size());
    for (std::size_t Pos = 0; Pos < Text.size();) {
        const std::size_t Start = Pos;
        if (NextUtf8(Text, Pos) == NotUtf8)
            Out += ReplacementUtf8;
        else
            Out.append(Text, Start, Pos - Start);
    }
    return Out;
}

} // namespace tracetext
