// The per-user store in the Windows registry itself.
#include "settings/registry.h"
#include "settings/winregistry.h"

#include "textcode/utf16.h"

#include <windows.h>

namespace tracetext {

namespace {

// A key given with a leading backslash is a path from the hive's root.
std::wstring KeyPath(const std::string& Key) {
    std::wstring Path = Wide(Key);
    while (!Path.empty() && Path.front() == L'\\')
        Path.erase(0, 1);
    return Path;
}

} // namespace

bool TWinRegistry::OpenKeyReadOnly(const std::string& Key) {
    CloseKey();
    HKEY Handle = nullptr;
    // Full access is asked for, as the store opens its key for reading and writing.
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(Key).c_str(), 0, KEY_READ | KEY_WRITE,
                        &Handle) != ERROR_SUCCESS)
        return false;
    FKey.Reset(Handle);
    return true;
}

bool TWinRegistry::OpenKey(const std::string& Key, bool CanCreate) {
    CloseKey();
    HKEY Handle = nullptr;
    LONG Result;
    if (CanCreate)
        Result = ::RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(Key).c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &Handle,
                                   nullptr);
    else
        Result = ::RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(Key).c_str(), 0, KEY_READ | KEY_WRITE,
                                 &Handle);
    if (Result != ERROR_SUCCESS) return false;
    FKey.Reset(Handle);
    return true;
}

std::int32_t TWinRegistry::ReadInteger(const std::string& Name) {
    if (!FKey) throw ERegistryException("No key is open");
    DWORD Type = 0, Value = 0, Size = sizeof Value;
    const LONG Result = ::RegQueryValueExW(FKey.Get(), Wide(Name).c_str(), nullptr, &Type,
                                           reinterpret_cast<BYTE*>(&Value), &Size);
    // A value of fewer bytes than a DWORD is refused like one of another type.
    if (Result != ERROR_SUCCESS || Type != REG_DWORD || Size != sizeof Value)
        throw ERegistryException("Invalid data type for '" + Name + "'");
    return static_cast<std::int32_t>(Value);
}

std::string TWinRegistry::ReadString(const std::string& Name) {
    if (!FKey) throw ERegistryException("No key is open");
    const std::wstring WName = Wide(Name);
    DWORD Type = 0, Size = 0;
    LONG Result = ::RegQueryValueExW(FKey.Get(), WName.c_str(), nullptr, &Type, nullptr, &Size);
    if (Result == ERROR_FILE_NOT_FOUND) return {};
    if (Result != ERROR_SUCCESS) throw ERegistryException("Unable to read '" + Name + "'");
    if (Size == 0) return {};
    if (Type != REG_SZ && Type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + Name + "'");
    std::wstring Data((Size + 1) / 2 + 1, L'\0');
    Size = static_cast<DWORD>(Data.size() * sizeof(wchar_t));
    Result = ::RegQueryValueExW(FKey.Get(), WName.c_str(), nullptr, &Type,
                                reinterpret_cast<BYTE*>(Data.data()), &Size);
    if (Result != ERROR_SUCCESS) throw ERegistryException("Unable to read '" + Name + "'");
    // Up to the first NUL; environment references stay as they stand.
    Data.resize(Size / sizeof(wchar_t));
    const auto Nul = Data.find(L'\0');
    if (Nul != std::wstring::npos) Data.resize(Nul);
    return Narrow(Data);
}

void TWinRegistry::WriteInteger(const std::string& Name, std::int32_t Value) {
    if (!FKey) throw ERegistryException("No key is open");
    const auto Data = static_cast<DWORD>(Value);
    if (::RegSetValueExW(FKey.Get(), Wide(Name).c_str(), 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&Data), sizeof Data) != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + Name + "'");
}

void TWinRegistry::WriteString(const std::string& Name, const std::string& Value) {
    if (!FKey) throw ERegistryException("No key is open");
    // UTF-16 with its closing NUL: every name a box can show is kept as it is.
    const std::wstring Data = Wide(Value);
    const auto Size = static_cast<DWORD>((Data.size() + 1) * sizeof(wchar_t));
    if (::RegSetValueExW(FKey.Get(), Wide(Name).c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(Data.c_str()), Size) != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + Name + "'");
}

void TWinRegistry::CloseKey() {
    FKey.Reset();
}

std::unique_ptr<TRegistry> CreateUserRegistry() {
    return std::make_unique<TWinRegistry>();
}

} // namespace tracetext
