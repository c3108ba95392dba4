#pragma once

#include "settings/regformat.h"
#include "settings/registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tracetext {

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

// Saves Text as FileName atomically: a new file beside the file that FileName finally names,
// flushed, renamed over it, the folder synced; a link on the way stays a link. Temporaries
// left there by a save that was killed are removed first, unless another save is under way.
// Raises ERegistryException when any step fails; the old file stays whole.
void SaveFileAtomically(const std::string& FileName, const std::string& Text);

} // namespace tracetext
