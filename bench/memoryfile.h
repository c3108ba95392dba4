#pragma once

// The file layer's streams in memory, for the tests and the benchmarks alike.

#include "files/filestreams.h"

#include <cstddef>
#include <string>

namespace tracetext::test {

// One input served from memory and one output kept in memory; no call ever fails.
class TMemoryStreams : public TFileStreams {
public:
    std::string Input, Output;
    // Without it the bytes written are only counted, as a benchmark wants.
    bool KeepOutput = true;
    std::size_t Written = 0;

    int OpenRead(const std::string& Name) override;
    long long Read(int Fd, void* Buffer, std::size_t Count) override;
    long long Size(int Fd) override;
    long long Position(int Fd) override;
    int Create(const std::string& Name) override;
    long long Write(int Fd, const void* Buffer, std::size_t Count) override;
    long long WriteAt(int Fd, long long Offset, const void* Buffer, std::size_t Count) override;
    long long ReadAt(int Fd, long long Offset, void* Buffer, std::size_t Count) override;
    int Close(int Fd) override;
    bool SameFile(int Fd, const std::string& Name) override;

private:
    std::size_t FAt = 0;
};

} // namespace tracetext::test
