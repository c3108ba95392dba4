#pragma once

#include "files/composedfileapi.h"
#include "files/fileapi.h"
#include "memoryfile.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tracetext::test {

// A fresh folder, removed with everything in it when the object goes.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    std::string Path(const std::string& Name) const { return FPath + "/" + Name; }
    const std::string& Path() const { return FPath; }

private:
    std::string FPath;
};

std::string WordBytes(const std::vector<std::uint16_t>& Words);
// The bytes of N data words whose samples count up from 2 + First % 250 on both channels,
// wrapping below 251.
std::string Recording(int N, int First = 1);
// The bytes of Count data words with control records of every kind among them: offsets, scales
// and a record of a type that is skipped.
std::string MixedRecording(int Count);
void WriteFile(const std::string& Name, const std::string& Bytes);
std::string ReadFile(const std::string& Name);
bool FileExists(const std::string& Name);
// The permission bits of a file, a link followed; -1 when there is none.
int FileMode(const std::string& Name);
// The names in a folder, hidden ones included, sorted.
std::vector<std::string> Entries(const std::string& Folder);

// For a child run under strace: the leak checker of a sanitizer build cannot work under ptrace.
inline const std::vector<std::string> TracedEnv = {"ASAN_OPTIONS=detect_leaks=0"};

// What a child process left behind.
struct TProcessResult {
    int Status = -1; // exit status, or 128 + signal
    std::string Out, Err;
};

// Runs Program with Args; Input is fed to its standard input; Env entries ("NAME=value") are
// added to the environment.
TProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Args,
                          const std::string& Input = {}, const std::vector<std::string>& Env = {});

// The file layer's calls, by kind: first those that move data, which Any counts, then those
// that ask about names or serve the settings store, which only Every counts with them.
enum class TCall {
    OpenRead,
    Read,
    Size,
    Position,
    Create, // a temporary too
    Write,  // at an offset too
    Close,
    Rename,
    Remove,
    Exists,
    IsPlainFile,
    Key,
    LinkTarget,
    FolderEntries,
    ReadWhole,
    CanReadWrite,
    CanWriteFolder,
    IsFolder,
    MakeFolder,
    ModeOf,
    SetMode,
    OpenFolder,
    Lock,
    Sync,
    Any,
    Every
};

// The operating system's files, with one chosen call made to fail, and a count of every call:
// the one fault layer of every test that makes file calls fail.
class TFaultFileApi : public TSystemFileApi {
public:
    // Fails the Nth call (from 1) of that kind with Error; Persistent keeps failing after it.
    // A failing call that answers a question answers "no" (false, nothing, no key).
    void FailCall(TCall Kind, int Nth, int Error = 5 /* EIO */, bool Persistent = false);
    // Read these once the calls are over: a writer thread makes calls too.
    int Calls(TCall Kind) const { return FCalls[static_cast<int>(Kind)]; }
    int OpenDescriptors() const { return FOpen; }
    std::vector<std::size_t> WriteSizes;
    // The bytes of every write that succeeded, in order.
    std::string Written;
    // Every call, in order, with its descriptor (the result, for opening calls).
    struct TLogged {
        TCall Kind;
        int Fd;
        bool Failed;
    };
    std::vector<TLogged> Log;

    int OpenRead(const std::string& Name) override;
    long long Read(int Fd, void* Buffer, std::size_t Count) override;
    long long Size(int Fd) override;
    long long Position(int Fd) override;
    int Create(const std::string& Name) override;
    long long Write(int Fd, const void* Buffer, std::size_t Count) override;
    long long WriteAt(int Fd, long long Offset, const void* Buffer, std::size_t Count) override;
    long long ReadAt(int Fd, long long Offset, void* Buffer, std::size_t Count) override;
    int Close(int Fd) override;
    int CreateTemporary(const std::string& FinalName, const std::string& TempName,
                        int Mode) override;
    int Rename(const std::string& From, const std::string& To) override;
    int Remove(const std::string& Name) override;
    bool Exists(const std::string& Name) override;
    bool IsPlainFile(const std::string& Name) override;
    std::string Key(const std::string& Name) override;
    std::string LinkTarget(const std::string& Name) override;
    bool FolderEntries(const std::string& Folder, std::vector<std::string>& Names) override;
    std::optional<std::string> ReadWhole(const std::string& Name) override;
    bool CanReadWrite(const std::string& Name) override;
    bool CanWriteFolder(const std::string& Folder) override;
    bool IsFolder(const std::string& Name) override;
    int MakeFolder(const std::string& Folder) override;
    int ModeOf(const std::string& Name) override;
    int SetMode(int Fd, int Mode) override;
    int OpenFolder(const std::string& Folder) override;
    int Lock(int Fd, bool Alone, bool Wait) override;
    int Sync(int Fd) override;

private:
    // Entry receives the index of the call's log entry.
    bool ShouldFail(TCall Kind, int Fd, std::size_t* Entry = nullptr);
    // Records the descriptor an opening call gave.
    void Opened(std::size_t Entry, int Fd);
    // Calls come from a writer thread too; held by pointer so that a fresh layer can be assigned.
    std::unique_ptr<std::mutex> FLock = std::make_unique<std::mutex>();
    int FCalls[static_cast<int>(TCall::Every) + 1] = {};
    TCall FKind = TCall::Any;
    int FNth = 0;
    int FError = 0;
    bool FPersistent = false;
    int FOpen = 0;
};

// What the injected failures of one conversion came to.
struct TFailureSummary {
    bool Fired = false;             // some call failed
    bool Recoverable = true;        // only failures the conversion gets over: the input's close,
                                    // or a first block that the first word's read reads again
    TCall FirstFailed = TCall::Any; // the first failure it does not get over
};
TFailureSummary Summarize(const TFaultFileApi& Api);

// Installs a layer for the life of the object: a whole one, or a stream part with the operating
// system's names and settings files.
class TScopedFileApi {
public:
    explicit TScopedFileApi(TFileApi& Api) : FOld(SetFileApi(&Api)) {}
    explicit TScopedFileApi(TFileStreams& Streams)
        : FComposed(std::make_unique<TComposedFileApi>(Streams)),
          FOld(SetFileApi(FComposed.get())) {}
    ~TScopedFileApi() { SetFileApi(FOld); }
    TScopedFileApi(const TScopedFileApi&) = delete;
    TScopedFileApi& operator=(const TScopedFileApi&) = delete;

private:
    std::unique_ptr<TComposedFileApi> FComposed;
    TFileApi* FOld;
};

} // namespace tracetext::test
