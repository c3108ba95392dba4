/*
 * Keeps per-user settings in a text file of the registry export format: a REGEDIT4 line, bracketed
 * key sections and quoted value names. TRegDocument parses the text into lines that keep their
 * original text beside any section, name and value parsed from them. Untouched lines are therefore
 * saved back as they stood, and an edit replaces or inserts one line. TRegFileRegistry opens one
 * section under HKEY_CURRENT_USER, reads typed values from the document, and applies each write
 * both to the document and to a list. CloseKey replays that list onto a fresh read of the file,
 * then replaces the file through a temporary file, fsync and rename.
 */
#include "settings/regfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tracetext {

namespace {

bool SameName(const std::string& A, const std::string& B) {
    // Registry keys and value names ignore ASCII case.
    if (A.size() != B.size()) return false;
    for (std::size_t I = 0; I < A.size(); ++I) {
        char X = A[I], Y = B[I];
        // Only A to Z are folded; any other byte must match exactly, so "Foo" and "fOO" count as
        // one name.
        if (X >= 'A' && X <= 'Z') X = static_cast<char>(X - 'A' + 'a');
        if (Y >= 'A' && Y <= 'Z') Y = static_cast<char>(Y - 'A' + 'a');
        if (X != Y) return false;
    }
    return true;
}

std::string Trim(const std::string& S) {
    const auto B = S.find_first_not_of(" \t");
    if (B == std::string::npos) return {};
    const auto E = S.find_last_not_of(" \t");
    return S.substr(B, E - B + 1);
}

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
    if (At >= S.size() || S[At] != '"') return false;
    Out.clear();
    for (++At; At < S.size(); ++At) {
        // A backslash takes the next character as it stands. One at the very end has nothing to
        // take and is kept as is, and the missing closing quote then fails the read.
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

// Reads comma-separated pairs of hex digits with blanks allowed around them, so "0a, ff" gives
// bytes 0x0A and 0xFF. An empty text gives no bytes and succeeds, and a trailing comma is
// accepted.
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
        // The pair must be two characters and strtoul must consume both, so a lone digit or a
        // non-hex character fails.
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

// Turns the text after '=' into a value. A quoted text becomes a string with a NUL appended,
// dword: becomes 4 bytes, hex: becomes binary and hex(t): becomes type t; anything else is not a
// value.
std::optional<TRegValue> ParseData(const std::string& Data) {
    TRegValue V;
    std::size_t At = 0;
    if (!Data.empty() && Data[0] == '"') {
        std::string Text;
        if (!ReadQuoted(Data, At, Text) || !Trim(Data.substr(At)).empty()) return std::nullopt;
        V.Type = REG_SZ;
        V.Data = Text + '\0';
        return V;
    }
    if (Data.rfind("dword:", 0) == 0) {
        const std::string Hex = Data.substr(6);
        char* End = nullptr;
        unsigned long N = std::strtoul(Hex.c_str(), &End, 16);
        // On an empty text strtoul stops at once and leaves End on the NUL, so emptiness needs its
        // own check. At most 8 digits keeps the number within 32 bits.
        if (Hex.empty() || Hex.size() > 8 || *End != '\0') return std::nullopt;
        V.Type = REG_DWORD;
        for (int I = 0; I < 4; ++I)
            V.Data += static_cast<char>((N >> (8 * I)) & 0xFF);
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
        // The type lies between "hex(" and "):", so hex(2):41,00 gives type 2 and bytes 0x41 0x00.
        const std::string Type = Data.substr(4, Close - 4);
        char* End = nullptr;
        V.Type = static_cast<std::uint32_t>(std::strtoul(Type.c_str(), &End, 16));
        if (Type.empty() || *End != '\0') return std::nullopt;
        if (!ParseHexBytes(Data.substr(Close + 2), V.Data)) return std::nullopt;
        return V;
    }
    return std::nullopt;
}

std::string HexBytes(const std::string& Data) {
    std::string R;
    char B[4];
    for (std::size_t I = 0; I < Data.size(); ++I) {
        // Two lowercase digits a byte, joined by commas on one line: bytes 0x0A and 0xFF give
        // 0a,ff. B holds the two digits and the NUL.
        std::snprintf(B, sizeof B, "%02x", static_cast<unsigned char>(Data[I]));
        if (I > 0) R += ',';
        R += B;
    }
    return R;
}

} // namespace

TRegDocument TRegDocument::Parse(const std::string& Text) {
    TRegDocument Doc;
    // A text with any CR LF is written back with CR LF after every line; otherwise the document's
    // default ending stays.
    if (Text.find("\r\n") != std::string::npos) Doc.FLineEnd = "\r\n";
    // Each entry: the line as it stood (continuations included) and the line as parsed.
    std::vector<std::pair<std::string, std::string>> Raw;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);) {
        if (!L.empty() && L.back() == '\r') L.pop_back();
        // A long hex value continues on the next line after a trailing backslash.
        if (!Raw.empty() && !Raw.back().second.empty() && Raw.back().second.back() == '\\' &&
            Raw.back().second.find("=hex") != std::string::npos) {
            // The original keeps both lines joined by the line ending, so Text writes them back as
            // they stood. The parsed copy drops the backslash and takes the next line trimmed.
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
        const std::string T = Trim(L);
        // A header sets the section for the lines after it. Value lines before any header, or
        // under "[]", belong to no section and are never read.
        if (T.size() >= 2 && T.front() == '[' && T.back() == ']') {
            Line.Header = true;
            Section = Line.Section = T.substr(1, T.size() - 2);
        } else if (!Section.empty() && !T.empty() && T[0] == '"') {
            std::size_t At = 0;
            std::string Name;
            if (ReadQuoted(T, At, Name)) {
                while (At < T.size() && T[At] == ' ')
                    ++At;
                if (At < T.size() && T[At] == '=') {
                    Line.Value = ParseData(Trim(T.substr(At + 1)));
                    // A line whose data does not parse keeps only its text: it is saved unchanged,
                    // but Value and SetValue never match it.
                    if (Line.Value) {
                        Line.Name = Name;
                        Line.Section = Section;
                    }
                }
            }
        }
        Doc.FLines.push_back(std::move(Line));
    }
    return Doc;
}

std::string TRegDocument::Text() const {
    std::string T;
    for (const TLine& L : FLines)
        T += L.Text + FLineEnd;
    return T;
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
    if (FLines.empty()) FLines.push_back({"REGEDIT4", {}, {}, {}, false});
    // A blank line goes before the new header unless the document already ends blank.
    if (!Trim(FLines.back().Text).empty()) FLines.push_back({});
    TLine Header;
    Header.Text = "[" + Section + "]";
    Header.Section = Section;
    Header.Header = true;
    // The header is appended with no check for an existing one; the callers in this file check
    // HasSection first.
    FLines.push_back(Header);
}

std::optional<TRegValue> TRegDocument::Value(const std::string& Section,
                                             const std::string& Name) const {
    std::optional<TRegValue> Found;
    // Each match overwrites Found, so with duplicate lines the last one's value is returned.
    for (const TLine& L : FLines)
        if (L.Value && SameName(L.Section, Section) && SameName(L.Name, Name)) Found = L.Value;
    return Found;
}

void TRegDocument::SetValue(const std::string& Section, const std::string& Name,
                            const TRegValue& Value) {
    TLine Line;
    Line.Text = FormatValue(Name, Value);
    Line.Section = Section;
    Line.Name = Name;
    Line.Value = Value;
    for (TLine& L : FLines)
        if (L.Value && SameName(L.Section, Section) && SameName(L.Name, Name)) {
            // The replaced line keeps the section's spelling as it was found, while the name takes
            // the spelling just written.
            Line.Section = L.Section;
            L = Line;
            return;
        }
    const int Header = FindSection(Section);
    // The section must exist; each way TRegFileRegistry opens a key makes sure of it before a
    // write can reach here.
    std::size_t End = static_cast<std::size_t>(Header) + 1;
    // After the section's last line that is not blank, before the next section.
    for (std::size_t I = End; I < FLines.size() && !FLines[I].Header; ++I)
        if (!Trim(FLines[I].Text).empty()) End = I + 1;
    // Example: header at 3, values at 4 and 5, a blank at 6 and the next header at 7. End moves to
    // 5 and then to 6, so the new line goes in at 6, before the blank.
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(End), Line);
}

std::string TRegDocument::FormatValue(const std::string& Name, const TRegValue& Value) {
    std::string Key(1, '"');
    Key += Escape(Name);
    Key += "\"=";
    if (Value.Type == REG_DWORD && Value.Data.size() == 4) {
        std::uint32_t N = 0;
        // The 4 stored bytes are least significant first; they are gathered back into a number and
        // printed as 8 hex digits.
        for (int I = 3; I >= 0; --I)
            N = (N << 8) | static_cast<unsigned char>(Value.Data[I]);
        char B[16];
        std::snprintf(B, sizeof B, "dword:%08x", N);
        return Key + B;
    }
    // Quoted text is used only when the data ends in its one NUL and holds no CR or LF, which
    // would break the line. Otherwise the bytes are written as hex with their type.
    const bool PlainText = Value.Type == REG_SZ && !Value.Data.empty() &&
                           Value.Data.find('\0') == Value.Data.size() - 1 &&
                           Value.Data.find_first_of("\r\n") == std::string::npos;
    if (PlainText) return Key + "\"" + Escape(Value.Data.substr(0, Value.Data.size() - 1)) + "\"";
    if (Value.Type == REG_BINARY) return Key + "hex:" + HexBytes(Value.Data);
    char T[16];
    std::snprintf(T, sizeof T, "hex(%x):", Value.Type);
    return Key + T + HexBytes(Value.Data);
}

std::string SettingsFileName() {
    std::string Base;
    // XDG_CONFIG_HOME counts only when it is an absolute path. Otherwise the base is HOME, then
    // the password entry's home, then the root folder, each followed by .config.
    if (const char* X = std::getenv("XDG_CONFIG_HOME"); X != nullptr && X[0] == '/') {
        Base = X;
    } else {
        const char* Home = std::getenv("HOME");
        if (Home == nullptr || Home[0] == '\0') {
            const passwd* Pw = ::getpwuid(::getuid());
            Home = Pw != nullptr ? Pw->pw_dir : "/";
        }
        Base = std::string(Home) + "/.config";
    }
    return Base + "/Vestrel/tracetext.reg";
}

namespace {

std::string FolderOf(const std::string& FileName) {
    const auto Slash = FileName.rfind('/');
    return Slash == std::string::npos ? "." : (Slash == 0 ? "/" : FileName.substr(0, Slash));
}

bool MakeFolders(const std::string& Folder) {
    struct stat St;
    if (::stat(Folder.c_str(), &St) == 0) return S_ISDIR(St.st_mode);
    const std::string Parent = FolderOf(Folder);
    // Parents are made first; the recursion stops where FolderOf gives back the same path, as it
    // does for "/" and ".".
    if (Parent != Folder && !MakeFolders(Parent)) return false;
    return ::mkdir(Folder.c_str(), 0700) == 0 || errno == EEXIST;
}

std::optional<std::string> ReadWhole(const std::string& FileName) {
    std::ifstream In(FileName, std::ios::binary);
    if (!In) return std::nullopt;
    std::ostringstream S;
    S << In.rdbuf();
    if (In.bad()) return std::nullopt;
    return S.str();
}

[[noreturn]] void Fail(const std::string& What) {
    throw ERegistryException(What + ": " + std::strerror(errno));
}

} // namespace

void SaveFileAtomically(const std::string& FileName, const std::string& Text) {
    std::string Temp = FileName + ".XXXXXX";
    // mkstemp fills in the XXXXXX of Temp in place and creates the file beside FileName, so the
    // rename stays within one folder.
    const int Fd = ::mkstemp(Temp.data());
    if (Fd < 0) Fail("Unable to create " + Temp);
    // The new file takes the old one's permission bits, or 0600 when there is no old file.
    struct stat St;
    ::fchmod(Fd, ::stat(FileName.c_str(), &St) == 0 ? (St.st_mode & 07777) : 0600);
    std::size_t Done = 0;
    bool Ok = true;
    while (Ok && Done < Text.size()) {
        ssize_t N = ::write(Fd, Text.data() + Done, Text.size() - Done);
        // A write cut short by a signal is retried, and a partial write continues from Done; a
        // write of 0 bytes counts as a failure.
        if (N < 0 && errno == EINTR) continue;
        Ok = N > 0;
        if (Ok) Done += static_cast<std::size_t>(N);
    }
    // The data reach the disk before the rename, so the name never points to a partly written
    // file.
    Ok = Ok && ::fsync(Fd) == 0;
    const int Saved = errno;
    if (::close(Fd) != 0) Ok = false;
    if (!Ok || ::rename(Temp.c_str(), FileName.c_str()) != 0) {
        if (Ok == false) errno = Saved;
        // unlink may change errno, so the error is kept around the call for Fail's message.
        const int E = errno;
        ::unlink(Temp.c_str());
        errno = E;
        Fail("Unable to save " + FileName);
    }
    // The rename itself is durable only once the folder is synced.
    const int Dir = ::open(FolderOf(FileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Dir >= 0) {
        ::fsync(Dir);
        ::close(Dir);
    }
}

TRegFileRegistry::TRegFileRegistry(std::string FileName) : FFileName(std::move(FileName)) {}

std::string TRegFileRegistry::SectionOf(const std::string& Key) const {
    // Example: "Software\X" becomes "HKEY_CURRENT_USER\Software\X"; a key that already starts with
    // a backslash gets no second one.
    return "HKEY_CURRENT_USER" + (Key.rfind('\\', 0) == 0 ? Key : "\\" + Key);
}

bool TRegFileRegistry::OpenKeyReadOnly(const std::string& Key) {
    // Full access is asked for, as the store opens its key for reading and writing.
    if (::access(FFileName.c_str(), R_OK | W_OK) != 0) return false;
    auto Text = ReadWhole(FFileName);
    if (!Text) return false;
    FDocument = TRegDocument::Parse(*Text);
    FSection = SectionOf(Key);
    // Nothing is created here: the key is open only when the file already has its section.
    FOpen = FDocument.HasSection(FSection);
    return FOpen;
}

bool TRegFileRegistry::OpenKey(const std::string& Key, bool CanCreate) {
    const std::string Folder = FolderOf(FFileName);
    if (!MakeFolders(Folder)) return false;
    // A missing file is no error: it starts as an empty REGEDIT4 document and is written only by
    // CloseKey.
    if (::access(FFileName.c_str(), F_OK) == 0) {
        if (::access(FFileName.c_str(), R_OK | W_OK) != 0) return false;
        auto Text = ReadWhole(FFileName);
        if (!Text) return false;
        FDocument = TRegDocument::Parse(*Text);
    } else {
        FDocument = TRegDocument::Parse("REGEDIT4\n\n");
    }
    // The new file is made in the folder and renamed over the old one.
    if (::access(Folder.c_str(), W_OK | X_OK) != 0) return false;
    FSection = SectionOf(Key);
    if (!FDocument.HasSection(FSection)) {
        if (!CanCreate) return false;
        FDocument.AddSection(FSection);
        // FCreated makes CloseKey save the new section even if nothing is written to it.
        FWrites.clear();
        FCreated = true;
    }
    FOpen = true;
    return true;
}

std::optional<TRegValue> TRegFileRegistry::Find(const std::string& Name) const {
    if (!FOpen) throw ERegistryException("No key is open");
    return FDocument.Value(FSection, Name);
}

std::int32_t TRegFileRegistry::ReadInteger(const std::string& Name) {
    auto V = Find(Name);
    if (!V || V->Type != REG_DWORD || V->Data.size() != 4)
        throw ERegistryException("Invalid data type for '" + Name + "'");
    std::uint32_t N = 0;
    for (int I = 3; I >= 0; --I)
        N = (N << 8) | static_cast<unsigned char>(V->Data[I]);
    return static_cast<std::int32_t>(N);
}

std::string TRegFileRegistry::ReadString(const std::string& Name) {
    auto V = Find(Name);
    // A missing or empty value reads as an empty text, and a text ends at its first NUL.
    if (!V || V->Data.empty()) return {};
    if (V->Type != REG_SZ && V->Type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + Name + "'");
    return V->Data.substr(0, V->Data.find('\0'));
}

void TRegFileRegistry::WriteInteger(const std::string& Name, std::int32_t Value) {
    if (!FOpen) throw ERegistryException("No key is open");
    TRegValue V{REG_DWORD, {}};
    const auto N = static_cast<std::uint32_t>(Value);
    for (int I = 0; I < 4; ++I)
        V.Data += static_cast<char>((N >> (8 * I)) & 0xFF);
    FDocument.SetValue(FSection, Name, V);
    // The write is also listed for CloseKey, which replays the list in order, so the later of two
    // writes to one name wins.
    FWrites.emplace_back(Name, V);
}

void TRegFileRegistry::WriteString(const std::string& Name, const std::string& Value) {
    if (!FOpen) throw ERegistryException("No key is open");
    // A text is stored up to a NUL it may hold, plus the terminating NUL.
    TRegValue V{REG_SZ, Value.substr(0, Value.find('\0')) + '\0'};
    FDocument.SetValue(FSection, Name, V);
    FWrites.emplace_back(Name, V);
}

void TRegFileRegistry::CloseKey() {
    if (!FOpen) return;
    FOpen = false;
    if (FWrites.empty() && !FCreated) return;
    // Apply our writes to the file as it is now, keeping what another copy stored meanwhile.
    TRegDocument Current = FDocument;
    // If the file cannot be read now, the document held in memory is saved instead.
    if (auto Text = ReadWhole(FFileName)) {
        Current = TRegDocument::Parse(*Text);
        if (!Current.HasSection(FSection)) Current.AddSection(FSection);
        for (const auto& [Name, Value] : FWrites)
            Current.SetValue(FSection, Name, Value);
    }
    // The list is cleared before the save, so if SaveFileAtomically throws, these writes are not
    // kept for another CloseKey.
    FWrites.clear();
    FCreated = false;
    SaveFileAtomically(FFileName, Current.Text());
}

} // namespace tracetext
