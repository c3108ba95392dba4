#pragma once

// The file layer in memory, for the tests and the benchmarks alike.

#include "files/fileapi.h"

#include <cstddef>
#include <string>

namespace tracetext::test {

// One input served from memory and one output kept in memory; no call ever fails.
class TMemoryFileApi : public TFileApi {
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
    int Close(int Fd) override;
    bool SameFile(int Fd, const std::string& Name) override;
    int CreateTemporary(const std::string& FinalName, const std::string& TempName,
                        int Mode) override;
    int Rename(const std::string&, const std::string&) override { return 0; }
    int Remove(const std::string&) override { return 0; }
    bool Exists(const std::string&) override { return false; }
    bool IsPlainFile(const std::string&) override { return false; }
    std::string Key(const std::string&) override { return {}; }
    std::string KeyOf(int) override { return {}; }
    std::string PlaceKey(const std::string& Name) override { return Name; }
    std::string LinkTarget(const std::string&) override { return {}; }
    bool FolderEntries(const std::string&, std::vector<std::string>& Names) override {
        Names.clear();
        return true;
    }

private:
    std::size_t FAt = 0;
};

} // namespace tracetext::test
