#include "engine/locale.h"

#include "engine/numbertext.h"

#include <cstring>
#include <langinfo.h>
#include <locale.h>

namespace tracetext {

char LocaleDecimalSeparator() {
    // A locale object of our own: the process's C locale stays as it is.
    locale_t User = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (User == static_cast<locale_t>(nullptr)) return '.';
    const char* Radix = ::nl_langinfo_l(RADIXCHAR, User);
    char Result = Radix != nullptr && std::strlen(Radix) == 1 ? Radix[0] : '.';
    ::freelocale(User);
    return Result;
}

char LocaleListSeparator(char Decimal) {
    // POSIX locales name no list separator: the one spreadsheets pair with the decimal.
    return Decimal == ',' ? ';' : ',';
}

void LoadDecimalSeparatorFromLocale() {
    DecimalSeparator = LocaleDecimalSeparator();
}

} // namespace tracetext
