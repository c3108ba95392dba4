#include "engine/locale.h"

#include "engine/numbertext.h"

#include <windows.h>

namespace tracetext {

char LocaleDecimalSeparator() {
    wchar_t Text[8] = {};
    const int N = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, Text, 8);
    // N counts the closing null: a single character of one byte is the only one usable.
    return N == 2 && Text[0] > 0 && Text[0] < 0x80 ? static_cast<char>(Text[0]) : '.';
}

char LocaleListSeparator(char Decimal) {
    wchar_t Text[8] = {};
    const int N = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SLIST, Text, 8);
    const bool Usable =
        N == 2 && (Text[0] == L'\t' || Text[0] == L' ' || Text[0] == L';' || Text[0] == L',');
    if (Usable && static_cast<char>(Text[0]) != Decimal) return static_cast<char>(Text[0]);
    return Decimal == ',' ? ';' : ',';
}

void LoadDecimalSeparatorFromLocale() {
    DecimalSeparator = LocaleDecimalSeparator();
}

} // namespace tracetext
