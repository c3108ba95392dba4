/*
 * Turns a request's query text into a map from parameter name to decoded value, refusing the whole
 * query when any part breaks the rules, and reads bounded decimal numbers from those values. Parse
 * splits on '&', checks each name with IsName and decodes each value with Decode; Text and Has
 * read the map afterwards, and OnlyNames checks it against a list of allowed names.
 */
#include "view/query.h"

namespace tracetext::view {

namespace {

// Value of one hexadecimal digit in either case, or -1 for any other character.
int HexDigit(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// Percent escapes and '+' for a space; nothing for a broken escape or a value too long.
std::optional<std::string> Decode(std::string_view Text) {
    std::string Out;
    for (std::size_t I = 0; I < Text.size(); ++I) {
        char C = Text[I];
        if (C == '+') {
            C = ' ';
        } else if (C == '%') {
            // A '%' needs two more characters: "%4" at the end fails, while "%41" becomes the
            // single byte 0x41.
            if (I + 2 >= Text.size()) return std::nullopt;
            const int High = HexDigit(Text[I + 1]), Low = HexDigit(Text[I + 2]);
            if (High < 0 || Low < 0) return std::nullopt;
            C = static_cast<char>(High * 16 + Low);
            I += 2;
        }
        // The limit counts decoded bytes, so "%41" counts once; the check comes before the append,
        // so 64 bytes pass and a 65th fails.
        if (Out.size() == TQuery::MaxValue) return std::nullopt;
        Out += C;
    }
    return Out;
}

// A name is 1 to 16 ASCII small letters; digits, capitals, '_' and the empty name all fail.
bool IsName(std::string_view Name) {
    if (Name.empty() || Name.size() > 16) return false;
    for (const char C : Name)
        if (C < 'a' || C > 'z') return false;
    return true;
}

} // namespace

// Each '&'-separated pair is handled in turn; a bad name, a bad value, a 17th parameter or a name
// given twice rejects the whole query.
std::optional<TQuery> TQuery::Parse(std::string_view Text) {
    TQuery Query;
    while (!Text.empty()) {
        const std::size_t End = Text.find('&');
        const std::string_view Pair = Text.substr(0, End);
        Text = End == std::string_view::npos ? std::string_view() : Text.substr(End + 1);
        // Empty pairs, as in "a=1&&b=2" or a trailing '&', are skipped rather than refused.
        if (Pair.empty()) continue;
        const std::size_t Equals = Pair.find('=');
        const std::string_view Name = Pair.substr(0, Equals);
        if (!IsName(Name)) return std::nullopt;
        // A name without '=' (as in "a&b=2") gets the empty value.
        std::optional<std::string> Value = std::string();
        if (Equals != std::string_view::npos) Value = Decode(Pair.substr(Equals + 1));
        if (!Value) return std::nullopt;
        if (Query.FValues.size() == MaxParameters) return std::nullopt;
        if (!Query.FValues.emplace(std::string(Name), *Value).second) return std::nullopt;
    }
    return Query;
}

std::string TQuery::Text(const std::string& Name, const std::string& Default) const {
    const auto Found = FValues.find(Name);
    return Found == FValues.end() ? Default : Found->second;
}

// Each given name is searched for with a space on both sides in " " + Known, so Known "from count
// " accepts "count" but not "ou"; an empty query always passes.
bool TQuery::OnlyNames(std::string_view Known) const {
    std::string List(1, ' ');
    List += Known;
    for (const auto& [Name, Value] : FValues) {
        std::string Word(1, ' ');
        Word += Name;
        Word += ' ';
        if (List.find(Word) == std::string::npos) return false;
    }
    return true;
}

// At most 20 characters, the digits of the largest 64-bit value; leading zeros are accepted, so
// "007" gives 7.
std::optional<std::uint64_t> ParseNumber(const std::string& Text, std::uint64_t Most) {
    if (Text.empty() || Text.size() > 20) return std::nullopt;
    std::uint64_t Value = 0;
    for (const char C : Text) {
        if (C < '0' || C > '9') return std::nullopt;
        const auto Digit = static_cast<std::uint64_t>(C - '0');
        // Refuses before multiplying: with Most 100, Value 10 and Digit 1 give (100-1)/10 = 9 <
        // 10, so 101 fails while 100 passes; the Digit > Most test keeps Most - Digit from
        // wrapping around.
        if (Digit > Most || Value > (Most - Digit) / 10) return std::nullopt;
        Value = Value * 10 + Digit;
    }
    return Value;
}

} // namespace tracetext::view
