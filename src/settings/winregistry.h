#pragma once

#include "settings/registry.h"

#include <windows.h>

#include <utility>

namespace tracetext {

// An open key of the registry, closed when it goes or another takes its place.
class TRegKey {
public:
    TRegKey() = default;
    explicit TRegKey(HKEY Key) : FKey(Key) {}
    ~TRegKey() { Reset(); }
    TRegKey(TRegKey&& Other) noexcept : FKey(Other.Release()) {}
    TRegKey& operator=(TRegKey&& Other) noexcept {
        Reset(Other.Release());
        return *this;
    }
    TRegKey(const TRegKey&) = delete;
    TRegKey& operator=(const TRegKey&) = delete;

    HKEY Get() const { return FKey; }
    explicit operator bool() const { return FKey != nullptr; }
    void Reset(HKEY Key = nullptr) {
        if (HKEY Old = std::exchange(FKey, Key)) ::RegCloseKey(Old);
    }
    HKEY Release() { return std::exchange(FKey, nullptr); }

private:
    HKEY FKey = nullptr;
};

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
