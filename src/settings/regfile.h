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

struct TRegValue {
    std::uint32_t Type = REG_SZ;
    std::string Data; // the raw bytes, as the registry holds them
};

// The text of a registry export file ("REGEDIT4"), editable value by value. Every line it
// does not change, understood or not, is written back as it stood.
class TRegDocument {
public:
    static TRegDocument Parse(const std::string& Text);
    std::string Text() const;

    bool HasSection(const std::string& Section) const;
    void AddSection(const std::string& Section);
    std::optional<TRegValue> Value(const std::string& Section, const std::string& Name) const;
    // Replaces or adds the value; the section must exist.
    void SetValue(const std::string& Section, const std::string& Name, const TRegValue& Value);

    static std::string FormatValue(const std::string& Name, const TRegValue& Value);

private:
    struct TLine {
        std::string Text;    // as it stood, without its line end; continuations joined
        std::string Section; // for a section header: the key
        std::string Name;    // for a value line: its name
        std::optional<TRegValue> Value;
        bool Header = false;
    };
    // Index of the header of Section, or -1.
    int FindSection(const std::string& Section) const;
    std::vector<TLine> FLines;
    std::string FLineEnd = "\n";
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

// Saves Text as FileName atomically: a new file in the same folder, flushed, renamed over the
// old one, the folder synced. Raises ERegistryException when any step fails; the old file
// stays whole.
void SaveFileAtomically(const std::string& FileName, const std::string& Text);

} // namespace tracetext
