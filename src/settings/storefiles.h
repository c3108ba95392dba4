#pragma once

// Every file call the settings store makes, behind one layer, so that tests can make any of
// them fail. Calls follow the POSIX convention: a negative result means failure, errno set.

#include <optional>
#include <string>
#include <vector>

namespace tracetext {

class TStoreFiles {
public:
    virtual ~TStoreFiles() = default;
    // The whole file, or nothing when it cannot be read.
    virtual std::optional<std::string> ReadWhole(const std::string& Name) = 0;
    // Whether something of that name exists; whether it can be read and written; whether new
    // files can be made in the folder.
    virtual bool Exists(const std::string& Name) = 0;
    virtual bool CanReadWrite(const std::string& Name) = 0;
    virtual bool CanWriteFolder(const std::string& Folder) = 0;
    virtual bool IsFolder(const std::string& Name) = 0;
    virtual int MakeFolder(const std::string& Folder) = 0;
    // The permission bits of the file, -1 when it cannot be asked.
    virtual int ModeOf(const std::string& Name) = 0;
    // What a symbolic link names; nothing when Name is no link.
    virtual std::optional<std::string> ReadLink(const std::string& Name) = 0;
    // The names in a folder, and whether one is a plain file rather than a link, folder or device.
    virtual std::vector<std::string> List(const std::string& Folder) = 0;
    virtual bool IsPlainFile(const std::string& Name) = 0;
    virtual int Remove(const std::string& Name) = 0;
    // Opens the folder and locks it, shared or alone; Wait says whether to wait for the lock.
    virtual int OpenFolder(const std::string& Folder) = 0;
    virtual int Lock(int Fd, bool Alone, bool Wait) = 0;
    // Creates a new file from Template, whose last six characters are "XXXXXX", readable and
    // writable by the owner only; Template receives its name.
    virtual int CreateTemporary(std::string& Template) = 0;
    virtual int SetMode(int Fd, int Mode) = 0;
    // Writes all Count bytes or fails.
    virtual long long Write(int Fd, const void* Buffer, std::size_t Count) = 0;
    virtual int Sync(int Fd) = 0;
    virtual int Close(int Fd) = 0;
    virtual int Rename(const std::string& From, const std::string& To) = 0;
};

// The operating system's files.
class TPosixStoreFiles : public TStoreFiles {
public:
    std::optional<std::string> ReadWhole(const std::string& Name) override;
    bool Exists(const std::string& Name) override;
    bool CanReadWrite(const std::string& Name) override;
    bool CanWriteFolder(const std::string& Folder) override;
    bool IsFolder(const std::string& Name) override;
    int MakeFolder(const std::string& Folder) override;
    int ModeOf(const std::string& Name) override;
    std::optional<std::string> ReadLink(const std::string& Name) override;
    std::vector<std::string> List(const std::string& Folder) override;
    bool IsPlainFile(const std::string& Name) override;
    int Remove(const std::string& Name) override;
    int OpenFolder(const std::string& Folder) override;
    int Lock(int Fd, bool Alone, bool Wait) override;
    int CreateTemporary(std::string& Template) override;
    int SetMode(int Fd, int Mode) override;
    long long Write(int Fd, const void* Buffer, std::size_t Count) override;
    int Sync(int Fd) override;
    int Close(int Fd) override;
    int Rename(const std::string& From, const std::string& To) override;
};

// The layer in use; the operating system's unless a test installed another.
TStoreFiles& StoreFiles();
// Installs Files (nullptr restores the operating system's) and returns the one it replaces.
TStoreFiles* SetStoreFiles(TStoreFiles* Files);

} // namespace tracetext
