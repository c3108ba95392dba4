#pragma once

#include <cstddef>
#include <string>

namespace tracetext {

// The one layer every file access of the engine goes through, so tests can make any call fail.
// Calls follow the POSIX convention: a negative result means failure, with errno set.
class TFileApi {
public:
    virtual ~TFileApi() = default;
    // Opens an existing file read-only, shared with any other reader or writer.
    virtual int OpenRead(const std::string& Name) = 0;
    // Reads until Count bytes arrived or the end of the file; returns the bytes read.
    virtual long long Read(int Fd, void* Buffer, std::size_t Count) = 0;
    virtual long long Size(int Fd) = 0;
    virtual long long Position(int Fd) = 0;
    // Creates the file anew for writing, replacing any file of that name.
    virtual int Create(const std::string& Name) = 0;
    // Writes all Count bytes or fails.
    virtual long long Write(int Fd, const void* Buffer, std::size_t Count) = 0;
    virtual int Close(int Fd) = 0;
    // True when the open file Fd and the file called Name are one and the same file.
    virtual bool SameFile(int Fd, const std::string& Name) = 0;
};

// The operating system's files.
class TPosixFileApi : public TFileApi {
public:
    int OpenRead(const std::string& Name) override;
    long long Read(int Fd, void* Buffer, std::size_t Count) override;
    long long Size(int Fd) override;
    long long Position(int Fd) override;
    int Create(const std::string& Name) override;
    long long Write(int Fd, const void* Buffer, std::size_t Count) override;
    int Close(int Fd) override;
    bool SameFile(int Fd, const std::string& Name) override;
};

// The layer in use; the operating system's unless a test installed another.
TFileApi& FileApi();
// Installs Api (nullptr restores the operating system's) and returns the one it replaces.
TFileApi* SetFileApi(TFileApi* Api);

// Standard input and output, for front ends that stream.
inline constexpr int StandardInput = 0;
inline constexpr int StandardOutput = 1;

} // namespace tracetext
