#pragma once

#include "errors/errors.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tracetext {

// A failed registry operation.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// Access to one key of the per-user registry, created for one load or one save.
class TRegistry {
public:
    virtual ~TRegistry() = default;
    // Opens an existing key that can be read and written; never creates anything.
    virtual bool OpenKeyReadOnly(const std::string& Key) = 0;
    // Opens the key, creating it when CanCreate and it is missing.
    virtual bool OpenKey(const std::string& Key, bool CanCreate) = 0;
    // A 4-byte REG_DWORD value; anything else, or no value, raises ERegistryException.
    virtual std::int32_t ReadInteger(const std::string& Name) = 0;
    bool ReadBool(const std::string& Name) { return ReadInteger(Name) != 0; }
    // A REG_SZ or REG_EXPAND_SZ up to its first NUL, unexpanded; empty when missing or empty.
    virtual std::string ReadString(const std::string& Name) = 0;
    virtual void WriteInteger(const std::string& Name, std::int32_t Value) = 0;
    void WriteBool(const std::string& Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }
    virtual void WriteString(const std::string& Name, const std::string& Value) = 0;
    // Releases the open key; what was written is then kept.
    virtual void CloseKey() = 0;
};

// The current user's store of this platform: the registry on Windows, an export file elsewhere.
std::unique_ptr<TRegistry> CreateUserRegistry();

} // namespace tracetext
