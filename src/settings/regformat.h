#pragma once

// The text of a registry export file: what the settings store reads and writes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tracetext {

inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

struct TRegValue {
    std::uint32_t Type = REG_SZ;
    std::string Data; // the raw bytes, as the registry holds them
};

// The text of a registry export file, editable value by value: "REGEDIT4" in single bytes, or
// "Windows Registry Editor Version 5.00" in UTF-16 LE with a byte-order mark. Every line it
// does not change, understood or not, is written back as it stood, in the file's own encoding.
class TRegDocument {
public:
    // Bytes is the whole file; a UTF-16 LE byte-order mark selects the Unicode format.
    static TRegDocument Parse(const std::string& Bytes);
    // The whole file, in the encoding it was read in.
    std::string Text() const;
    bool Unicode() const { return FUnicode; }

    bool HasSection(const std::string& Section) const;
    void AddSection(const std::string& Section);
    std::optional<TRegValue> Value(const std::string& Section, const std::string& Name) const;
    // Replaces the value's line in place, readable or not, and drops any later line of the same
    // name, so that the key holds it once; adds a line when there is none. The section must exist.
    void SetValue(const std::string& Section, const std::string& Name, const TRegValue& Value);

    // A value line; Unicode files hold texts given in hex as UTF-16 LE.
    static std::string FormatValue(const std::string& Name, const TRegValue& Value,
                                   bool Unicode = false);

private:
    struct TLine {
        std::string Text;    // as it stood (in UTF-8), without its line end; continuations joined
        std::string Section; // for a section header: the key; for a value line: its key
        std::string Name;    // for a value line, also one whose data cannot be read: its name
        std::optional<TRegValue> Value; // for a value line whose data could be read
        bool Header = false;
        bool ValueLine = false;
        int Pending = 0; // lines an open hex line at the end of the file would still take
    };
    // Index of the header of Section, or -1.
    int FindSection(const std::string& Section) const;
    std::vector<TLine> FLines;
    std::string FLineEnd = "\n";
    bool FUnicode = false;
};

// A REG_DWORD's four bytes, least significant first, and back.
std::string DwordBytes(std::uint32_t N);
std::uint32_t DwordValue(const std::string& Data);

} // namespace tracetext
