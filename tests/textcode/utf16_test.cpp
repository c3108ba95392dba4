/*
 * Checks the two conversions between UTF-8 and UTF-16: Wide turns bytes into a wide string, and
 * Narrow turns a wide string back into bytes. Well-formed cases, including lone surrogates, must
 * survive both directions. Malformed input is checked one way only, and each byte that cannot be
 * decoded becomes a replacement character.
 */
#include "textcode/utf16.h"

#include <gtest/gtest.h>

using namespace tracetext;

TEST(Utf16, RoundTripsEveryKindOfCharacter) {
    struct {
        std::string Utf8;
        std::wstring Utf16;
    } Cases[] = {
        {"", L""},
        {"rec.rmd", L"rec.rmd"},
        {"\xC3\xA9t\xC3\xA9", {0xE9, L't', 0xE9}},      // été
        {"\xE6\x97\xA5\xE6\x9C\xAC", {0x65E5, 0x672C}}, // 日本
        {"\xF0\x9F\x98\x80", {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)}},
        {"\xED\xA0\x80", {static_cast<wchar_t>(0xD800)}}, // a lone surrogate
        {"a\xED\xB0\x80"
         "b",
         {L'a', static_cast<wchar_t>(0xDC00), L'b'}}, // another
    };
    // Each case is checked both ways. A lone surrogate is written as its own three-byte sequence,
    // so it comes back unchanged.
    for (const auto& C : Cases) {
        EXPECT_EQ(Wide(C.Utf8), C.Utf16) << C.Utf8;
        EXPECT_EQ(Narrow(C.Utf16), C.Utf8) << C.Utf8;
    }
}

TEST(Utf16, MalformedBytesBecomeReplacementCharacters) {
    const wchar_t R = 0xFFFD;
    struct {
        std::string Utf8;
        std::wstring Utf16;
    } Cases[] = {
        {"\xFF", {R}},
        {"a\x80"
         "b",
         {L'a', R, L'b'}},
        {"\xC3", {R}},                      // cut short at the end
        {"\xC3(", {R, L'('}},               // cut short by another character
        {"\xC0\xAF", {R, R}},               // an overlong "/", never a separator
        {"\xF4\x90\x80\x80", {R, R, R, R}}, // past U+10FFFF
    };
    // Only Wide is checked, because replaced bytes cannot be restored. PrintToString shows the raw
    // bytes when a case fails.
    for (const auto& C : Cases)
        EXPECT_EQ(Wide(C.Utf8), C.Utf16) << testing::PrintToString(C.Utf8);
}
