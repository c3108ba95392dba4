#pragma once

#include "files/owned.h"
#include "settings/registry.h"

#include <windows.h>

namespace tracetext {

struct TRegKeyTraits {
    using TValue = HKEY;
    static HKEY Empty() { return nullptr; }
    static bool Holds(HKEY Key) { return Key != nullptr; }
    static int Release(HKEY Key) { return ::RegCloseKey(Key) == ERROR_SUCCESS ? 0 : -1; }
};

// An open key of the registry, closed when it goes or another takes its place.
using TRegKey = TOwned<TRegKeyTraits>;

// The current user's hive of the Windows registry.
class TWinRegistry : public TRegistry {
public:
    TWinRegistry() = default;
    bool OpenKeyReadOnly(const std::string& Key) override;
    bool OpenKey(const std::string& Key, bool CanCreate) override;
    std::int32_t ReadInteger(const std::string& Name) override;
    std::string ReadString(const std::string& Name) override;
    void WriteInteger(const std::string& Name, std::int32_t Value) override;
    void WriteString(const std::string& Name, const std::string& Value) override;
    void CloseKey() override;

private:
    TRegKey FKey;
};

} // namespace tracetext
