#pragma once

#include <optional>
#include <string>

namespace tracetext {

// The calls only a settings store kept in a file makes: where the store lives elsewhere (the
// Windows registry) they fail with ENOSYS. Calls follow the POSIX convention: a negative result
// means failure, with errno set.
class TSettingsFiles {
public:
    virtual ~TSettingsFiles() = default;
    // The whole file, or nothing when it cannot be read.
    virtual std::optional<std::string> ReadWhole(const std::string& Name) = 0;
    // Whether the file can be read and written.
    virtual bool CanReadWrite(const std::string& Name) = 0;
    // Makes the folder, the owner's alone; this one works on Windows too, for the index cache.
    virtual int MakeFolder(const std::string& Folder) = 0;
    // The permission bits of the file, -1 when it cannot be asked; SetMode sets an open file's.
    virtual int ModeOf(const std::string& Name) = 0;
    virtual int SetMode(int Fd, int Mode) = 0;
    // Opens the folder and locks it, shared or alone; Wait says whether to wait for the lock.
    virtual int OpenFolder(const std::string& Folder) = 0;
    virtual int Lock(int Fd, bool Alone, bool Wait) = 0;
    // Makes what was written to the open file or folder durable.
    virtual int Sync(int Fd) = 0;
};

} // namespace tracetext
