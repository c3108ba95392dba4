#pragma once

#include "settings/registry.h"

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

// The per-user store as a registry export file; writes are kept in memory and saved,
// atomically, when the key is released.
class TRegFileRegistry : public TRegistry {
public:
    explicit TRegFileRegistry(std::string FileName);
    bool OpenKeyReadOnly(const std::string& Key) override;
    bool OpenKey(const std::string& Key, bool CanCreate) override;
    std::int32_t ReadInteger(const std::string& Name) override;
    std::string ReadString(const std::string& Name) override;
    void WriteInteger(const std::string& Name, std::int32_t Value) override;
    void WriteString(const std::string& Name, const std::string& Value) override;
    void CloseKey() override;

private:
    std::string SectionOf(const std::string& Key) const;
    std::optional<TRegValue> Find(const std::string& Name) const;

    std::string FFileName;
    std::string FSection;
    TRegDocument FDocument;
    std::vector<std::pair<std::string, TRegValue>> FWrites;
    bool FOpen = false;
    bool FCreated = false;
};

// Where the store lives: $XDG_CONFIG_HOME/Vestrel/tracetext.reg, or ~/.config/... .
std::string SettingsFileName();

// The file a name stands for once every symbolic link on the way is followed; the name itself
// when it is no link (or the links go round in a circle).
std::string FinalTarget(const std::string& FileName);

// Saves Text as FileName atomically: a new file beside the file that FileName finally names,
// flushed, renamed over it, the folder synced; a link on the way stays a link. Temporaries
// left there by a save that was killed are removed first, unless another save is under way.
// Raises ERegistryException when any step fails; the old file stays whole.
void SaveFileAtomically(const std::string& FileName, const std::string& Text);

} // namespace tracetext
