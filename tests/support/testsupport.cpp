/*
 * Provides helpers for the tests. TTempDir gives a temporary folder removed on destruction, and
 * other functions build 16-bit sample data, read and write whole files, list folders and run a
 * program with captured output. TFaultFileApi wraps TSystemFileApi: a test sets the call to fail
 * with FailCall, and each wrapped method first asks ShouldFail, which counts the call, appends it
 * to Log and decides. When a call is not failed it passes to the system version. Opening methods
 * log before the descriptor exists and fill it in through Opened. Summarize then walks Log to
 * judge whether the failures that fired could be recovered from.
 */
#include "support/testsupport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace tracetext::test {

namespace {
// Names are UTF-8, on Windows too.
std::filesystem::path PathOf(const std::string& Name) {
    // Building the path from a u8string makes its bytes count as UTF-8, whatever the locale.
    return std::filesystem::path(std::u8string(Name.begin(), Name.end()));
}
} // namespace

TTempDir::TTempDir() {
    std::string Temp = std::filesystem::temp_directory_path().generic_string();
    // Dropping a trailing slash keeps the joined name free of a double slash.
    if (!Temp.empty() && Temp.back() == '/') Temp.pop_back();
    // Seeded once per process, so folders made in one run get different random numbers.
    static std::mt19937_64 Random{std::random_device{}()};
    for (int Try = 0; Try < 100; ++Try) {
        const std::string Name = Temp + "/tracetext-" + std::to_string(Random() % 1000000000);
        // create_directory is false when the name exists: then another name is tried.
        if (std::filesystem::create_directory(Name)) {
            FPath = Name;
            return;
        }
    }
    // Thrown after 100 names that were all taken or could not be created.
    throw std::runtime_error("no temporary folder");
}

TTempDir::~TTempDir() {
    // The error code keeps remove_all from throwing out of a destructor.
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
}

// Each word is written little-endian: 0x1234 gives the bytes 34 12.
std::string WordBytes(const std::vector<std::uint16_t>& Words) {
    std::string Bytes;
    Bytes.reserve(Words.size() * 2);
    for (std::uint16_t W : Words) {
        Bytes.push_back(static_cast<char>(W & 0xFF));
        Bytes.push_back(static_cast<char>(W >> 8));
    }
    return Bytes;
}

// Each word has the same byte in both halves, cycling from 1 to 250 and never 0. With First 249
// and N 3 the bytes are 250, 1, 2, giving the words 0xFAFA, 0x0101 and 0x0202.
std::string Recording(int N, int First) {
    std::vector<std::uint16_t> W;
    for (int I = 0; I < N; ++I) {
        const auto S = static_cast<std::uint16_t>(1 + (First + I) % 250);
        W.push_back(static_cast<std::uint16_t>(S | (S << 8)));
    }
    return WordBytes(W);
}

std::string MixedRecording(int Count) {
    std::vector<std::uint16_t> W;
    for (int I = 0; I < Count; ++I) {
        if (I % 701 == 0)
            W.insert(W.end(), {0x0000, 6, 2, 0, static_cast<std::uint16_t>(I % 90), 0});
        if (I % 1301 == 0) W.insert(W.end(), {0x0000, 5, 12, static_cast<std::uint16_t>(I), 0});
        if (I % 2003 == 0) W.insert(W.end(), {0x0000, 4, 77, 0});
        W.push_back(static_cast<std::uint16_t>(((I * 13) & 0xFF00) | (1 + I % 255)));
    }
    return WordBytes(W);
}

void WriteFile(const std::string& Name, const std::string& Bytes) {
    std::ofstream Out(PathOf(Name), std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    // Throws when the file could not be opened or written.
    if (!Out) throw std::runtime_error("cannot write " + Name);
}

std::string ReadFile(const std::string& Name) {
    std::ifstream In(PathOf(Name), std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

bool FileExists(const std::string& Name) {
    return std::filesystem::exists(PathOf(Name));
}

// Returns the permission bits, such as 0640, or -1 when the status cannot be read; a link is
// followed to its target.
int FileMode(const std::string& Name) {
    std::error_code Error;
    const auto Status = std::filesystem::status(PathOf(Name), Error);
    if (Error) return -1;
    return static_cast<int>(Status.permissions() & std::filesystem::perms::mask);
}

// Sorted names without their folder, so tests can compare with a literal list; a missing folder
// throws.
std::vector<std::string> Entries(const std::string& Folder) {
    std::vector<std::string> Names;
    for (const auto& Entry : std::filesystem::directory_iterator(PathOf(Folder))) {
        const std::u8string Base = Entry.path().filename().u8string();
        Names.emplace_back(Base.begin(), Base.end());
    }
    std::sort(Names.begin(), Names.end());
    return Names;
}

#ifndef _WIN32
TProcessResult RunProcess(const std::string& Program, const std::vector<std::string>& Args,
                          const std::string& Input, const std::vector<std::string>& Env) {
    // Holds the child's input, output and error files and is removed when the call returns.
    TTempDir Dir;
    WriteFile(Dir.Path("in"), Input);
    const std::string Out = Dir.Path("out"), Err = Dir.Path("err"), In = Dir.Path("in");
    pid_t Pid = ::fork();
    if (Pid < 0) throw std::runtime_error("fork failed");
    if (Pid == 0) {
        int I = ::open(In.c_str(), O_RDONLY);
        int O = ::open(Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int E = ::open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 tells that a redirection file could not be opened, before the program ran.
        if (I < 0 || O < 0 || E < 0) ::_exit(126);
        ::dup2(I, 0);
        ::dup2(O, 1);
        ::dup2(E, 2);
        // Each string is in NAME=VALUE form and joins the child's environment; it lives in the
        // child's copy of Env until execv.
        for (const std::string& V : Env)
            ::putenv(const_cast<char*>(V.c_str()));
        std::vector<char*> Argv;
        Argv.push_back(const_cast<char*>(Program.c_str()));
        for (const std::string& A : Args)
            Argv.push_back(const_cast<char*>(A.c_str()));
        Argv.push_back(nullptr);
        ::execv(Program.c_str(), Argv.data());
        ::_exit(127);
    }
    int Status = 0;
    // waitpid is retried when a signal interrupts it.
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    TProcessResult R;
    // A death by signal is reported as 128 plus its number: SIGKILL gives 137.
    R.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    R.Out = ReadFile(Out);
    R.Err = ReadFile(Err);
    return R;
}
#endif

// Kind picks the counter that Nth is compared with: a single kind, Any for calls that move data,
// or Every for all calls. Nth counts from 1 and 0 fails nothing, and Persistent also fails every
// later call so counted.
void TFaultFileApi::FailCall(TCall Kind, int Nth, int Error, bool Persistent) {
    FKind = Kind;
    FNth = Nth;
    FError = Error;
    FPersistent = Persistent;
}

// Runs under the lock, since calls may come from several threads. Each call raises its own kind's
// counter and Every's, and Any's only for kinds declared before Exists. With FailCall(Every, 3),
// the third call of any kind fails, and with Persistent every call from the third on. Every call
// is logged, failed or not, and the entry's index goes back to opening calls for Opened.
bool TFaultFileApi::ShouldFail(TCall Kind, int Fd, std::size_t* Entry) {
    std::lock_guard<std::mutex> Lock(*FLock);
    const int N = ++FCalls[static_cast<int>(Kind)];
    const bool MovesData = Kind < TCall::Exists;
    const int Data = MovesData ? ++FCalls[static_cast<int>(TCall::Any)] : 0;
    const int Every = ++FCalls[static_cast<int>(TCall::Every)];
    const int Count = FKind == TCall::Every ? Every
                      : FKind == TCall::Any ? Data
                                            : (FKind == Kind ? N : 0);
    // Count is 0 when FKind names another kind, so such calls never fail.
    const bool Fail = FNth > 0 && Count != 0 && Count >= FNth && (Count == FNth || FPersistent);
    Log.push_back({Kind, Fd, Fail});
    if (Entry != nullptr) *Entry = Log.size() - 1;
    // errno is set only for a failed call, and is returned as the error the caller sees.
    if (Fail) errno = FError;
    return Fail;
}

// Fills in the descriptor of an opening call logged with -1; FOpen counts the successful opens and
// Close lowers it.
void TFaultFileApi::Opened(std::size_t Entry, int Fd) {
    std::lock_guard<std::mutex> Lock(*FLock);
    Log[Entry].Fd = Fd;
    if (Fd >= 0) ++FOpen;
}

int TFaultFileApi::OpenRead(const std::string& Name) {
    std::size_t Entry = 0;
    if (ShouldFail(TCall::OpenRead, -1, &Entry)) return -1;
    const int Fd = TSystemFileApi::OpenRead(Name);
    Opened(Entry, Fd);
    return Fd;
}

long long TFaultFileApi::Read(int Fd, void* Buffer, std::size_t Count) {
    return ShouldFail(TCall::Read, Fd) ? -1 : TSystemFileApi::Read(Fd, Buffer, Count);
}

long long TFaultFileApi::Size(int Fd) {
    return ShouldFail(TCall::Size, Fd) ? -1 : TSystemFileApi::Size(Fd);
}

long long TFaultFileApi::Position(int Fd) {
    return ShouldFail(TCall::Position, Fd) ? -1 : TSystemFileApi::Position(Fd);
}

int TFaultFileApi::Create(const std::string& Name) {
    std::size_t Entry = 0;
    if (ShouldFail(TCall::Create, -1, &Entry)) return -1;
    const int Fd = TSystemFileApi::Create(Name);
    Opened(Entry, Fd);
    return Fd;
}

long long TFaultFileApi::Write(int Fd, const void* Buffer, std::size_t Count) {
    if (ShouldFail(TCall::Write, Fd)) return -1;
    long long N = TSystemFileApi::Write(Fd, Buffer, Count);
    std::lock_guard<std::mutex> Lock(*FLock);
    if (N >= 0) {
        // Only writes that went through are recorded, in call order.
        WriteSizes.push_back(Count);
        Written.append(static_cast<const char*>(Buffer), Count);
    }
    return N;
}

long long TFaultFileApi::ReadAt(int Fd, long long Offset, void* Buffer, std::size_t Count) {
    // ReadAt and WriteAt are counted and failed as Read and Write, so one FailCall covers both
    // forms.
    if (ShouldFail(TCall::Read, Fd)) return -1;
    return TSystemFileApi::ReadAt(Fd, Offset, Buffer, Count);
}

long long TFaultFileApi::WriteAt(int Fd, long long Offset, const void* Buffer, std::size_t Count) {
    if (ShouldFail(TCall::Write, Fd)) return -1;
    return TSystemFileApi::WriteAt(Fd, Offset, Buffer, Count);
}

int TFaultFileApi::Close(int Fd) {
    // The descriptor is released even when the close reports a failure, as on Linux.
    bool Fail = ShouldFail(TCall::Close, Fd);
    // errno is saved and restored around the real close, so the injected error stays what the
    // caller reads.
    int Saved = errno;
    TSystemFileApi::Close(Fd);
    {
        std::lock_guard<std::mutex> Lock(*FLock);
        --FOpen;
    }
    errno = Saved;
    return Fail ? -1 : 0;
}

int TFaultFileApi::CreateTemporary(const std::string& FinalName, const std::string& TempName,
                                   int Mode) {
    std::size_t Entry = 0;
    // Counted as Create, so a Create failure hits a temporary file as well as a plain one.
    if (ShouldFail(TCall::Create, -1, &Entry)) return -1;
    const int Fd = TSystemFileApi::CreateTemporary(FinalName, TempName, Mode);
    Opened(Entry, Fd);
    return Fd;
}

int TFaultFileApi::Rename(const std::string& From, const std::string& To) {
    return ShouldFail(TCall::Rename, -1) ? -1 : TSystemFileApi::Rename(From, To);
}

int TFaultFileApi::Remove(const std::string& Name) {
    return ShouldFail(TCall::Remove, -1) ? -1 : TSystemFileApi::Remove(Name);
}

bool TFaultFileApi::Exists(const std::string& Name) {
    // The query methods fail by reporting false or an empty result, as if the file were absent.
    return !ShouldFail(TCall::Exists, -1) && TSystemFileApi::Exists(Name);
}

bool TFaultFileApi::IsPlainFile(const std::string& Name) {
    return !ShouldFail(TCall::IsPlainFile, -1) && TSystemFileApi::IsPlainFile(Name);
}

std::string TFaultFileApi::Key(const std::string& Name) {
    return ShouldFail(TCall::Key, -1) ? std::string() : TSystemFileApi::Key(Name);
}

std::string TFaultFileApi::LinkTarget(const std::string& Name) {
    return ShouldFail(TCall::LinkTarget, -1) ? std::string() : TSystemFileApi::LinkTarget(Name);
}

bool TFaultFileApi::FolderEntries(const std::string& Folder, std::vector<std::string>& Names) {
    return !ShouldFail(TCall::FolderEntries, -1) && TSystemFileApi::FolderEntries(Folder, Names);
}

std::optional<std::string> TFaultFileApi::ReadWhole(const std::string& Name) {
    return ShouldFail(TCall::ReadWhole, -1) ? std::nullopt : TSystemFileApi::ReadWhole(Name);
}

bool TFaultFileApi::CanReadWrite(const std::string& Name) {
    return !ShouldFail(TCall::CanReadWrite, -1) && TSystemFileApi::CanReadWrite(Name);
}

bool TFaultFileApi::CanWriteFolder(const std::string& Folder) {
    return !ShouldFail(TCall::CanWriteFolder, -1) && TSystemFileApi::CanWriteFolder(Folder);
}

bool TFaultFileApi::IsFolder(const std::string& Name) {
    return !ShouldFail(TCall::IsFolder, -1) && TSystemFileApi::IsFolder(Name);
}

int TFaultFileApi::MakeFolder(const std::string& Folder) {
    return ShouldFail(TCall::MakeFolder, -1) ? -1 : TSystemFileApi::MakeFolder(Folder);
}

int TFaultFileApi::ModeOf(const std::string& Name) {
    return ShouldFail(TCall::ModeOf, -1) ? -1 : TSystemFileApi::ModeOf(Name);
}

int TFaultFileApi::SetMode(int Fd, int Mode) {
    return ShouldFail(TCall::SetMode, Fd) ? -1 : TSystemFileApi::SetMode(Fd, Mode);
}

int TFaultFileApi::OpenFolder(const std::string& Folder) {
    std::size_t Entry = 0;
    if (ShouldFail(TCall::OpenFolder, -1, &Entry)) return -1;
    const int Fd = TSystemFileApi::OpenFolder(Folder);
    Opened(Entry, Fd);
    return Fd;
}

int TFaultFileApi::Lock(int Fd, bool Alone, bool Wait) {
    return ShouldFail(TCall::Lock, Fd) ? -1 : TSystemFileApi::Lock(Fd, Alone, Wait);
}

int TFaultFileApi::Sync(int Fd) {
    return ShouldFail(TCall::Sync, Fd) ? -1 : TSystemFileApi::Sync(Fd);
}

// Failures on closing an input, or on its first read, are skipped because a reader repeats that
// read. Every other failure makes the summary not recoverable, and the first of them is kept as
// FirstFailed; Fired records whether any call failed.
TFailureSummary Summarize(const TFaultFileApi& Api) {
    TFailureSummary S;
    // The inputs' descriptors open at each call, and whether their first read is still to come:
    // closing an input cannot lose what was read, and a reader repeats its first read. The
    // input may be read twice, a first pass counting its samples.
    std::map<int, bool> Inputs;
    for (const auto& L : Api.Log) {
        const auto Input = Inputs.find(L.Fd);
        // The OpenRead entry itself is never an input call; its descriptor is registered only
        // after this entry is judged.
        const bool IsInput = L.Kind != TCall::OpenRead && Input != Inputs.end();
        const bool Retried = IsInput && L.Kind == TCall::Read && Input->second;
        if (IsInput && L.Kind == TCall::Read) Input->second = false;
        const bool InputClosed = IsInput && L.Kind == TCall::Close;
        // Erasing the closed input keeps a reused descriptor number from counting as an input
        // unless OpenRead opened it again.
        if (InputClosed) Inputs.erase(Input);
        // Example: OpenRead gives 5, and a failed first Read of 5 is skipped. A failed second Read
        // of 5 makes the summary not recoverable, with Read as FirstFailed.
        if (L.Kind == TCall::OpenRead && !L.Failed && L.Fd >= 0) Inputs[L.Fd] = true;
        if (!L.Failed) continue;
        S.Fired = true;
        if (InputClosed || Retried) continue;
        if (S.Recoverable) S.FirstFailed = L.Kind;
        S.Recoverable = false;
    }
    return S;
}

} // namespace tracetext::test
