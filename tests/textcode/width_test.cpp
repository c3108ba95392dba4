// The columns text takes on a terminal, for the status line that must never wrap.
#include "textcode/width.h"

#include <gtest/gtest.h>

using namespace tracetext;

TEST(Width, ColumnsCountWideCharactersTwiceAndNeverLessThanTheTerminalShows) {
    struct {
        const char* Text;
        std::size_t Columns;
    } Cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xc3\xa9t\xc3\xa9", 3},        // é t é: two bytes, one column
        {"\xe2\x80\xa6", 1},             // …
        {"\xe6\xb8\xac\xe5\xae\x9a", 4}, // 測定
        {"\xed\x95\x9c", 2},             // a Hangul syllable
        {"\xef\xbc\xa1", 2},             // fullwidth A
        {"\xef\xbd\xb1", 1},             // halfwidth katakana
        {"\xe3\x80\x80", 2},             // ideographic space
        {"\xf0\x9f\x8e\xb5", 2},         // an emoji
        {"\xf0\xa0\x80\x80", 2},         // a CJK ideograph past U+FFFF
        {"e\xcc\x81", 2},                // a combining accent counts, too many but safe
        {"\xff\xfe", 2},                 // each stray byte one
        {"\xe2\x80", 2},                 // a sequence cut short
    };
    for (const auto& C : Cases)
        EXPECT_EQ(DisplayColumns(C.Text), C.Columns) << ::testing::PrintToString(C.Text);
}
