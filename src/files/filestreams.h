#pragma once

#include <cstddef>
#include <string>

namespace tracetext {

// The calls that move a file's bytes through an open descriptor: all the engine needs, so that
// a test can serve its files from memory. Calls follow the POSIX convention: a negative result
// means failure, with errno set.
class TFileStreams {
public:
    virtual ~TFileStreams() = default;
    // Opens an existing file read-only, shared with any other reader or writer.
    virtual int OpenRead(const std::string& Name) = 0;
    // Reads until Count bytes arrived or the end of the file; returns the bytes read.
    virtual long long Read(int Fd, void* Buffer, std::size_t Count) = 0;
    // The same from Offset on, leaving the position where it was: several threads may read one
    // descriptor at once.
    virtual long long ReadAt(int Fd, long long Offset, void* Buffer, std::size_t Count) = 0;
    virtual long long Size(int Fd) = 0;
    virtual long long Position(int Fd) = 0;
    // Creates the file anew for writing, replacing any file of that name.
    virtual int Create(const std::string& Name) = 0;
    // Writes all Count bytes or fails; a write that takes no byte fails with EIO.
    virtual long long Write(int Fd, const void* Buffer, std::size_t Count) = 0;
    // Writes all Count bytes at Offset, leaving the position where it was, or fails: for a header
    // whose sizes are known only at the end.
    virtual long long WriteAt(int Fd, long long Offset, const void* Buffer, std::size_t Count) = 0;
    virtual int Close(int Fd) = 0;
    // True when the open file Fd and the file called Name are one and the same file.
    virtual bool SameFile(int Fd, const std::string& Name) = 0;
};

// Standard input, output and error, for front ends that stream.
inline constexpr int StandardInput = 0;
inline constexpr int StandardOutput = 1;
inline constexpr int StandardError = 2;

} // namespace tracetext
