/*
 * Converts between UTF-8 and UTF-16. Wide decodes each sequence with NextCodePoint and writes code
 * points above U+FFFF as surrogate pairs. Narrow joins each high-low pair back into one code point
 * and encodes it with Put. Encoded surrogates are not refused when decoding, so a lone one passes
 * through in both directions.
 */
#include "textcode/utf16.h"

namespace tracetext {

namespace {

// Decodes the sequence at I; a malformed one yields U+FFFD for its first byte alone.
char32_t NextCodePoint(const std::string& S, std::size_t& I) {
    const auto Byte = [&](std::size_t K) { return static_cast<unsigned char>(S[K]); };
    const unsigned char B0 = Byte(I);
    if (B0 < 0x80) {
        ++I;
        return B0;
    }
    // Leads 0xC0 and 0xC1 could only begin overlong forms, so they get no length. Leads 0xF5 and
    // up land in the three-byte test and are cleared on the next line.
    int Length = B0 >= 0xF0 && B0 <= 0xF4 ? 4 : B0 >= 0xE0 ? 3 : B0 >= 0xC2 && B0 < 0xE0 ? 2 : 0;
    if (B0 >= 0xF5) Length = 0;
    if (Length == 0 || I + static_cast<std::size_t>(Length) > S.size()) {
        ++I;
        return 0xFFFD;
    }
    // Keeps the lead byte's payload bits; for Length 3, 0x7F >> 3 is 0x0F.
    char32_t C = B0 & (0x7F >> Length);
    for (int K = 1; K < Length; ++K) {
        const unsigned char B = Byte(I + static_cast<std::size_t>(K));
        if ((B & 0xC0) != 0x80) {
            ++I;
            return 0xFFFD;
        }
        C = (C << 6) | (B & 0x3F);
    }
    // Refuses overlong forms. For example, E0 80 80 decodes to 0, which is under 0x800.
    const char32_t Least = Length == 2 ? 0x80 : Length == 3 ? 0x800 : 0x10000;
    if (C < Least || C > 0x10FFFF) {
        ++I;
        return 0xFFFD;
    }
    I += static_cast<std::size_t>(Length);
    return C;
}

void Put(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xF0 | (C >> 18));
        Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

} // namespace

std::wstring Wide(const std::string& Utf8) {
    std::wstring Out;
    Out.reserve(Utf8.size());
    for (std::size_t I = 0; I < Utf8.size();) {
        const char32_t C = NextCodePoint(Utf8, I);
        // Example: U+1F600 less 0x10000 is 0xF600, which gives the pair 0xD83D and 0xDE00.
        if (C >= 0x10000) {
            Out += static_cast<wchar_t>(0xD800 + ((C - 0x10000) >> 10));
            Out += static_cast<wchar_t>(0xDC00 + ((C - 0x10000) & 0x3FF));
        } else {
            Out += static_cast<wchar_t>(C);
        }
    }
    return Out;
}

std::string Narrow(const std::wstring& Utf16) {
    std::string Out;
    Out.reserve(Utf16.size());
    for (std::size_t I = 0; I < Utf16.size(); ++I) {
        // The mask keeps one 16-bit unit where wchar_t is wider than 16 bits.
        const auto U = static_cast<char32_t>(Utf16[I] & 0xFFFF);
        if (U >= 0xD800 && U < 0xDC00 && I + 1 < Utf16.size()) {
            const auto L = static_cast<char32_t>(Utf16[I + 1] & 0xFFFF);
            if (L >= 0xDC00 && L < 0xE000) {
                // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200, which
                // is 0x1F600.
                Put(Out, 0x10000 + ((U - 0xD800) << 10) + (L - 0xDC00));
                ++I;
                continue;
            }
        }
        Put(Out, U);
    }
    return Out;
}

} // namespace tracetext
