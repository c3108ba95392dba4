#pragma once

#include "settings/registry.h"

namespace tracetext {

// The current user's hive of the Windows registry.
class TWinRegistry : public TRegistry {
public:
    TWinRegistry() = default;
    ~TWinRegistry() override;
    TWinRegistry(const TWinRegistry&) = delete;
    TWinRegistry& operator=(const TWinRegistry&) = delete;
    bool OpenKeyReadOnly(const std::string& Key) override;
    bool OpenKey(const std::string& Key, bool CanCreate) override;
    std::int32_t ReadInteger(const std::string& Name) override;
    std::string ReadString(const std::string& Name) override;
    void WriteInteger(const std::string& Name, std::int32_t Value) override;
    void WriteString(const std::string& Name, const std::string& Value) override;
    void CloseKey() override;

private:
    void* FKey = nullptr; // the open HKEY
};

} // namespace tracetext
