/*
 * Reads and writes the text of registry export files, line by line. Parse strips a UTF-16 LE mark
 * and decodes the rest to UTF-8, joins hex lines continued by a trailing backslash, and turns
 * every line into a TLine that keeps its original text beside its section, name and parsed value.
 * Value, SetValue and AddSection then work only on that line list. Text writes every line back
 * with the file's line end and encoding. FormatValue builds the text only for lines that SetValue
 * replaces or adds.
 */
#include "settings/regformat.h"
#include "textcode/utf16.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace tracetext {

// Least significant byte first: 0x12345678 gives the bytes 78 56 34 12.
std::string DwordBytes(std::uint32_t N) {
    std::string Data;
    for (int I = 0; I < 4; ++I)
        Data += static_cast<char>((N >> (8 * I)) & 0xFF);
    return Data;
}

// Data must hold at least four bytes; only the first four count, Data[3] being the most
// significant.
std::uint32_t DwordValue(const std::string& Data) {
    std::uint32_t N = 0;
    for (int I = 3; I >= 0; --I)
        N = (N << 8) | static_cast<unsigned char>(Data[static_cast<std::size_t>(I)]);
    return N;
}

namespace {

// Only ASCII letters are folded; any other byte, such as part of a UTF-8 sequence, must match
// exactly.
bool SameName(const std::string& A, const std::string& B) {
    // Registry keys and value names ignore ASCII case.
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I) {
        char X = A[I], Y = B[I];
        if (X >= 'A' && X <= 'Z') X = static_cast<char>(X - 'A' + 'a');
        if (Y >= 'A' && Y <= 'Z') Y = static_cast<char>(Y - 'A' + 'a');
        if (X != Y) return false;
    }
    return true;
}

// Only spaces and tabs are trimmed; a line of nothing else becomes empty.
std::string Trim(const std::string& S) {
    const auto B = S.find_first_not_of(" \t");
    if (B == std::string::npos) return {};
    const auto E = S.find_last_not_of(" \t");
    return S.substr(B, E - B + 1);
}

// Puts a backslash before each backslash and quote: a"b becomes a\"b.
std::string Escape(const std::string& S) {
    std::string R;
    for (char C : S) {
        if (C == '\\' || C == '"') R += '\\';
        R += C;
    }
    return R;
}

// Reads a quoted string at S[At] ('"'), unescaping; At ends past the closing quote.
bool ReadQuoted(const std::string& S, std::size_t& At, std::string& Out) {
    // A backslash takes the next character as it stands, so \n yields 'n'. Without a closing quote
    // the result is false and Out holds what was read.
    if (At >= S.size() || S[At] != '"') return false;
    Out.clear();
    for (++At; At < S.size(); ++At) {
        if (S[At] == '\\' && At + 1 < S.size()) {
            Out += S[++At];
        } else if (S[At] == '"') {
            ++At;
            return true;
        } else {
            Out += S[At];
        }
    }
    return false;
}

// Accepts pairs of exactly two hex digits separated by commas, with blanks around them: "0a, ff"
// gives two bytes. Empty text gives no bytes and succeeds, and so does a trailing comma.
bool ParseHexBytes(const std::string& S, std::string& Out) {
    Out.clear();
    std::size_t At = 0;
    while (At < S.size()) {
        while (At < S.size() && (S[At] == ' ' || S[At] == '\t'))
            ++At;
        if (At >= S.size()) break;
        char* End = nullptr;
        const std::string Pair = S.substr(At, 2);
        unsigned long B = std::strtoul(Pair.c_str(), &End, 16);
        // A single digit, or a pair that strtoul stops inside, fails the whole value.
        if (Pair.size() != 2 || End != Pair.c_str() + 2) return false;
        Out += static_cast<char>(B);
        At += 2;
        while (At < S.size() && (S[At] == ' ' || S[At] == '\t'))
            ++At;
        if (At < S.size() && S[At] != ',') return false;
        ++At;
    }
    return true;
}

// Quoted text, dword:, hex: and hex(n): are the only forms. Anything else yields nothing, and the
// line is then kept only as text.
std::optional<TRegValue> ParseData(const std::string& Data) {
    TRegValue V;
    std::size_t At = 0;
    if (!Data.empty() && Data[0] == '"') {
        std::string Text;
        if (!ReadQuoted(Data, At, Text) || !Trim(Data.substr(At)).empty()) return std::nullopt;
        V.Type = REG_SZ;
        // The closing NUL is added so that Data holds the bytes the registry would hold.
        V.Data = Text + '\0';
        return V;
    }
    if (Data.rfind("dword:", 0) == 0) {
        const std::string Hex = Data.substr(6);
        char* End = nullptr;
        unsigned long N = std::strtoul(Hex.c_str(), &End, 16);
        // At most eight hex digits, with nothing after them.
        if (Hex.empty() || Hex.size() > 8 || *End != '\0') return std::nullopt;
        V.Type = REG_DWORD;
        V.Data = DwordBytes(static_cast<std::uint32_t>(N));
        return V;
    }
    if (Data.rfind("hex:", 0) == 0) {
        V.Type = REG_BINARY;
        if (!ParseHexBytes(Data.substr(4), V.Data)) return std::nullopt;
        return V;
    }
    if (Data.rfind("hex(", 0) == 0) {
        const auto Close = Data.find("):");
        if (Close == std::string::npos) return std::nullopt;
        // The type is hex: hex(2): is REG_EXPAND_SZ and hex(7): is REG_MULTI_SZ.
        const std::string Type = Data.substr(4, Close - 4);
        char* End = nullptr;
        V.Type = static_cast<std::uint32_t>(std::strtoul(Type.c_str(), &End, 16));
        if (Type.empty() || *End != '\0') return std::nullopt;
        if (!ParseHexBytes(Data.substr(Close + 2), V.Data)) return std::nullopt;
        return V;
    }
    return std::nullopt;
}

// Lowercase pairs joined by commas, with no spaces: the bytes 0x0a and 0xff give "0a,ff".
std::string HexBytes(const std::string& Data) {
    std::string R;
    char B[4];
    for (std::size_t I = 0; I < Data.size(); ++I) {
        std::snprintf(B, sizeof B, "%02x", static_cast<unsigned char>(Data[I]));
        if (I > 0) R += ',';
        R += B;
    }
    return R;
}

// UTF-16 LE to UTF-8. An unpaired surrogate is kept as its own three bytes, so that a line
// the program does not change goes back exactly; an odd last byte is dropped.
std::string Utf16ToUtf8(const std::string& Bytes) {
    // Each unit is built from two bytes, the low byte first.
    std::wstring Units(Bytes.size() / 2, L'\0');
    for (std::size_t I = 0; I < Units.size(); ++I)
        Units[I] = static_cast<wchar_t>(static_cast<unsigned char>(Bytes[2 * I]) |
                                        (static_cast<unsigned char>(Bytes[2 * I + 1]) << 8));
    return Narrow(Units);
}

// UTF-8 to UTF-16 LE; a byte that starts no valid sequence becomes U+FFFD.
std::string Utf8ToUtf16(const std::string& Text) {
    std::string Out;
    for (const wchar_t Unit : Wide(Text)) {
        Out += static_cast<char>(Unit & 0xFF);
        Out += static_cast<char>((Unit >> 8) & 0xFF);
    }
    return Out;
}

bool IsText(std::uint32_t Type) {
    return Type == REG_SZ || Type == REG_EXPAND_SZ || Type == REG_MULTI_SZ;
}

const std::string Utf16Mark = "\xFF\xFE";

// A long hex value continues on the next line after a trailing backslash.
bool AwaitsContinuation(const std::string& Line) {
    // Only lines holding "=hex" continue, so a quoted text that ends in a backslash does not take
    // the next line.
    return !Line.empty() && Line.back() == '\\' && Line.find("=hex") != std::string::npos;
}

} // namespace

TRegDocument TRegDocument::Parse(const std::string& Bytes) {
    TRegDocument Doc;
    // Only the two mark bytes are stripped before decoding.
    Doc.FUnicode = Bytes.compare(0, 2, Utf16Mark) == 0;
    const std::string Text = Doc.FUnicode ? Utf16ToUtf8(Bytes.substr(2)) : Bytes;
    // The first line's end is the file's; a CR before any other line end is part of the text.
    const auto FirstEnd = Text.find('\n');
    // "REGEDIT4\r\n" makes the file CR LF. A file with no LF at all counts as CR LF only when it
    // ends in CR.
    const bool CrLf = FirstEnd == std::string::npos ? !Text.empty() && Text.back() == '\r'
                                                    : FirstEnd > 0 && Text[FirstEnd - 1] == '\r';
    if (CrLf) Doc.FLineEnd = "\r\n";
    // Each entry: the line as it stood (continuations included) and the line as parsed.
    std::vector<std::pair<std::string, std::string>> Raw;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);) {
        // In LF files a CR stays in the line and is written back unchanged.
        if (CrLf && !L.empty() && L.back() == '\r') L.pop_back();
        if (!Raw.empty() && AwaitsContinuation(Raw.back().second)) {
            Raw.back().first += Doc.FLineEnd + L;
            Raw.back().second.pop_back();
            Raw.back().second += Trim(L);
            continue;
        }
        Raw.emplace_back(L, L);
    }
    std::string Section;
    for (const auto& [Original, L] : Raw) {
        TLine Line;
        Line.Text = Original;
        // A hex line still open at the end of the file takes the lines that follow it, one for
        // each trailing backslash.
        if (AwaitsContinuation(L))
            Line.Pending = static_cast<int>(L.size() - L.find_last_not_of('\\') - 1);
        const std::string T = Trim(L);
        if (T.size() >= 2 && T.front() == '[' && T.back() == ']') {
            Line.Header = true;
            // The header sets the section of every line up to the next header. Lines before the
            // first header are never value lines.
            Section = Line.Section = T.substr(1, T.size() - 2);
        } else if (!Section.empty() && !T.empty() && T[0] == '"') {
            std::size_t At = 0;
            std::string Name;
            if (ReadQuoted(T, At, Name)) {
                // Only spaces may stand between the closing quote and '='.
                while (At < T.size() && T[At] == ' ')
                    ++At;
                if (At < T.size() && T[At] == '=') {
                    // A line whose data cannot be read still names its value.
                    Line.ValueLine = true;
                    Line.Name = Name;
                    Line.Section = Section;
                    const std::string Data = Trim(T.substr(At + 1));
                    Line.Value = ParseData(Data);
                    // In the Unicode format the texts given in hex are UTF-16 LE.
                    if (Line.Value && Doc.FUnicode && IsText(Line.Value->Type) &&
                        Data.rfind("hex", 0) == 0)
                        Line.Value->Data = Utf16ToUtf8(Line.Value->Data);
                }
            }
        }
        Doc.FLines.push_back(std::move(Line));
    }
    return Doc;
}

// Every line is followed by a line end, so a last line that had none gains one.
std::string TRegDocument::Text() const {
    std::string T;
    for (const TLine& L : FLines)
        T += L.Text + FLineEnd;
    return FUnicode ? Utf16Mark + Utf8ToUtf16(T) : T;
}

int TRegDocument::FindSection(const std::string& Section) const {
    for (std::size_t I = 0; I < FLines.size(); ++I)
        if (FLines[I].Header && SameName(FLines[I].Section, Section)) return static_cast<int>(I);
    return -1;
}

bool TRegDocument::HasSection(const std::string& Section) const {
    return FindSection(Section) >= 0;
}

void TRegDocument::AddSection(const std::string& Section) {
    // A new document starts with the first line of its format.
    if (FLines.empty()) {
        TLine First;
        First.Text = FUnicode ? "Windows Registry Editor Version 5.00" : "REGEDIT4";
        FLines.push_back(First);
    }
    // Blank lines for an open hex line to take, so that it does not take the header.
    for (int I = FLines.back().Pending; I > 0; --I)
        FLines.push_back({});
    // A blank line separates the new section unless the last line is already blank.
    if (!Trim(FLines.back().Text).empty()) FLines.push_back({});
    TLine Header;
    Header.Text = "[" + Section + "]";
    Header.Section = Section;
    Header.Header = true;
    FLines.push_back(Header);
}

std::optional<TRegValue> TRegDocument::Value(const std::string& Section,
                                             const std::string& Name) const {
    std::optional<TRegValue> Found;
    for (const TLine& L : FLines)
        if (L.Value && SameName(L.Section, Section) && SameName(L.Name, Name)) Found = L.Value;
    return Found;
}

void TRegDocument::SetValue(const std::string& Section, const std::string& Name,
                            const TRegValue& Value) {
    TLine Line;
    Line.Text = FormatValue(Name, Value, FUnicode);
    Line.Section = Section;
    Line.Name = Name;
    Line.Value = Value;
    Line.ValueLine = true;
    bool Placed = false;
    for (auto L = FLines.begin(); L != FLines.end();) {
        if (!L->ValueLine || !SameName(L->Section, Section) || !SameName(L->Name, Name)) {
            ++L;
        } else if (Placed) {
            L = FLines.erase(L);
        } else {
            // The key is kept as the file spells it.
            Line.Section = L->Section;
            *L = Line;
            Placed = true;
            ++L;
        }
    }
    if (Placed) return;
    // The section must exist, as Header is used as an index.
    const int Header = FindSection(Section);
    std::size_t End = static_cast<std::size_t>(Header) + 1;
    // After the section's last line that is not blank, before the next section.
    for (std::size_t I = End; I < FLines.size() && !FLines[I].Header; ++I)
        if (!Trim(FLines[I].Text).empty()) End = I + 1;
    // Not after a hex line whose continuation never came: it would take the new line as it.
    while (End > static_cast<std::size_t>(Header) + 1 && FLines[End - 1].Pending > 0)
        --End;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(End), Line);
}

std::string TRegDocument::FormatValue(const std::string& Name, const TRegValue& Value,
                                      bool Unicode) {
    std::string Key(1, '"');
    Key += Escape(Name);
    Key += "\"=";
    // A DWORD of any other length falls through to hex(4):.
    if (Value.Type == REG_DWORD && Value.Data.size() == 4) {
        char B[16];
        std::snprintf(B, sizeof B, "dword:%08x", DwordValue(Value.Data));
        return Key + B;
    }
    // Only a REG_SZ whose one NUL is its last byte and that has no CR or LF is written quoted:
    // "abc" plus NUL gives "abc", while "a" NUL "b" NUL is written as hex(1):.
    const bool PlainText = Value.Type == REG_SZ && !Value.Data.empty() &&
                           Value.Data.find('\0') == Value.Data.size() - 1 &&
                           Value.Data.find_first_of("\r\n") == std::string::npos;
    if (PlainText) return Key + "\"" + Escape(Value.Data.substr(0, Value.Data.size() - 1)) + "\"";
    if (Value.Type == REG_BINARY) return Key + "hex:" + HexBytes(Value.Data);
    char T[16];
    // For example REG_EXPAND_SZ gives hex(2):. In Unicode files the texts go back to UTF-16 LE,
    // undoing what Parse converted.
    std::snprintf(T, sizeof T, "hex(%x):", Value.Type);
    return Key + T + HexBytes(Unicode && IsText(Value.Type) ? Utf8ToUtf16(Value.Data) : Value.Data);
}

} // namespace tracetext
