// The file layer over the Win32 file functions.
#include "files/fileapi.h"
#include "files/handle_win32.h"
#include "textcode/utf16.h"

#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace tracetext {

namespace {

int ErrnoOfWin32Error(unsigned long Error) {
    switch (Error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    // Held by another program: neither the disk nor the user's rights are at fault.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    // The reader of a pipe went away: Windows pipes give the first two, a POSIX pipe under Wine
    // the third.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
        return EPIPE;
    default:
        return EIO;
    }
}

// Descriptors are indexes into this table; 0 to 2 stand for the standard handles.
class THandleTable {
public:
    int Add(HANDLE Handle) {
        std::lock_guard<std::mutex> Lock(FMutex);
        for (std::size_t I = 0; I < FHandles.size(); ++I)
            if (FHandles[I] == INVALID_HANDLE_VALUE) {
                FHandles[I] = Handle;
                return static_cast<int>(I) + First;
            }
        FHandles.push_back(Handle);
        return static_cast<int>(FHandles.size()) - 1 + First;
    }
    HANDLE Get(int Fd) {
        if (Fd == StandardInput) return ::GetStdHandle(STD_INPUT_HANDLE);
        if (Fd == StandardOutput) return ::GetStdHandle(STD_OUTPUT_HANDLE);
        if (Fd == StandardError) return ::GetStdHandle(STD_ERROR_HANDLE);
        std::lock_guard<std::mutex> Lock(FMutex);
        const auto I = static_cast<std::size_t>(Fd - First);
        return Fd >= First && I < FHandles.size() ? FHandles[I] : INVALID_HANDLE_VALUE;
    }
    HANDLE Take(int Fd) {
        std::lock_guard<std::mutex> Lock(FMutex);
        const auto I = static_cast<std::size_t>(Fd - First);
        if (Fd < First || I >= FHandles.size()) return INVALID_HANDLE_VALUE;
        HANDLE H = FHandles[I];
        FHandles[I] = INVALID_HANDLE_VALUE;
        return H;
    }

private:
    static constexpr int First = 3;
    std::mutex FMutex;
    std::vector<HANDLE> FHandles;
};

THandleTable& Handles() {
    static THandleTable Table;
    return Table;
}

// The Win32 error each errno value was last made from, so that its reason can be the system's
// own words: a failure may be reported on another thread than the one that met it.
constexpr int KeptErrnos = 160;
std::atomic<DWORD> Win32ErrorOf[KeptErrnos];

// Sets errno from the thread's last Win32 error and returns -1.
int Fail() {
    const DWORD Error = ::GetLastError();
    errno = ErrnoOfWin32Error(Error);
    if (errno > 0 && errno < KeptErrnos) Win32ErrorOf[errno] = Error;
    return -1;
}

int FailWith(int Error) {
    errno = Error;
    return -1;
}

bool IsSeparator(char C) {
    return C == '\\' || C == '/';
}

std::string::size_type LastSeparator(const std::string& Name) {
    return Name.find_last_of("\\/");
}

// Opens the file itself, whatever it is, only to ask about it; a link is followed.
TOwnedHandle OpenForQuery(const std::string& Name) {
    return TOwnedHandle(::CreateFileW(Wide(Name).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

std::string KeyOfHandle(HANDLE H) {
    BY_HANDLE_FILE_INFORMATION Info;
    if (H == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(H, &Info)) return {};
    const unsigned long long Index =
        (static_cast<unsigned long long>(Info.nFileIndexHigh) << 32) | Info.nFileIndexLow;
    return std::to_string(Info.dwVolumeSerialNumber) + ":" + std::to_string(Index);
}

// 100-nanosecond units since 1601 as nanoseconds since 1970.
long long UnixNanoseconds(long long Ticks) {
    return (Ticks - 116444736000000000LL) * 100;
}

bool StateOfHandle(HANDLE H, TFileState& State) {
    FILE_BASIC_INFO Basic;
    if (H == INVALID_HANDLE_VALUE ||
        !::GetFileInformationByHandleEx(H, FileBasicInfo, &Basic, sizeof Basic))
        return false;
    State.Key = KeyOfHandle(H);
    if (State.Key.empty()) return false;
    State.Plain = ::GetFileType(H) == FILE_TYPE_DISK &&
                  !(Basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
    LARGE_INTEGER Size;
    State.Size = State.Plain && ::GetFileSizeEx(H, &Size) ? Size.QuadPart : 0;
    State.Modified = UnixNanoseconds(Basic.LastWriteTime.QuadPart);
    State.Changed = UnixNanoseconds(Basic.ChangeTime.QuadPart);
    return true;
}

} // namespace

std::string UserCacheFolder() {
    wchar_t Buffer[32768];
    const DWORD N = ::GetEnvironmentVariableW(L"LOCALAPPDATA", Buffer, 32768);
    return N == 0 || N >= 32768 ? std::string() : Narrow(std::wstring(Buffer, N));
}

std::string FolderOf(const std::string& Name) {
    const auto At = LastSeparator(Name);
    if (At == std::string::npos)
        return Name.size() >= 2 && Name[1] == ':' ? Name.substr(0, 2) : ".";
    return At == 0 || (At == 2 && Name[1] == ':') ? Name.substr(0, At + 1) : Name.substr(0, At);
}

std::string BaseOf(const std::string& Name) {
    const auto At = LastSeparator(Name);
    if (At != std::string::npos) return Name.substr(At + 1);
    return Name.size() >= 2 && Name[1] == ':' ? Name.substr(2) : Name;
}

std::string ErrorText(int Error) {
    if (Error == EBUSY) return "it is open in another program";
    const DWORD Win32 = Error > 0 && Error < KeptErrnos ? Win32ErrorOf[Error].load() : 0;
    wchar_t* Text = nullptr;
    // In the user's language, as the system says it.
    const DWORD Length =
        Win32 == 0
            ? 0
            : ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, Win32, 0, reinterpret_cast<wchar_t*>(&Text), 0, nullptr);
    std::wstring Words(Text != nullptr ? Text : L"", Length);
    if (Text != nullptr) ::LocalFree(Text);
    while (!Words.empty() && (Words.back() == L'\n' || Words.back() == L'\r' ||
                              Words.back() == L' ' || Words.back() == L'.'))
        Words.pop_back();
    return Words.empty() ? std::strerror(Error) : Narrow(Words);
}

std::string DeviceNameOf(const std::string& Name) {
    const std::string Whole = Name.compare(0, 4, "\\\\.\\") == 0 ? Name.substr(4) : BaseOf(Name);
    // The extension and trailing spaces do not count: "nul.txt" and "NUL " are NUL.
    std::string Base = Whole.substr(0, Whole.find('.'));
    while (!Base.empty() && Base.back() == ' ')
        Base.pop_back();
    for (char& C : Base)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
    if (Base == "CON" || Base == "PRN" || Base == "AUX" || Base == "NUL") return Base;
    if (Base.size() == 4 && (Base.compare(0, 3, "COM") == 0 || Base.compare(0, 3, "LPT") == 0) &&
        Base[3] >= '1' && Base[3] <= '9')
        return Base;
    if ((Base == "CONIN$" || Base == "CONOUT$") && Base.size() == Whole.size()) return Base;
    return {};
}

int TSystemFileApi::OpenRead(const std::string& Name) {
    // Shared for reading and writing: a recording still being written can be converted.
    HANDLE H = ::CreateFileW(Wide(Name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (H == INVALID_HANDLE_VALUE) return Fail();
    return Handles().Add(H);
}

long long TSystemFileApi::Read(int Fd, void* Buffer, std::size_t Count) {
    HANDLE H = Handles().Get(Fd);
    if (H == INVALID_HANDLE_VALUE) return FailWith(EBADF);
    auto* P = static_cast<char*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        const std::size_t Ask = Count - Done < 0x40000000u ? Count - Done : 0x40000000u;
        DWORD N = 0;
        if (!::ReadFile(H, P + Done, static_cast<DWORD>(Ask), &N, nullptr)) {
            // The writing end of a pipe closed: the end of the data.
            if (::GetLastError() == ERROR_BROKEN_PIPE) break;
            return Fail();
        }
        if (N == 0) break;
        Done += N;
    }
    return static_cast<long long>(Done);
}

long long TSystemFileApi::ReadAt(int Fd, long long Offset, void* Buffer, std::size_t Count) {
    HANDLE H = Handles().Get(Fd);
    if (H == INVALID_HANDLE_VALUE) return FailWith(EBADF);
    auto* P = static_cast<char*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        const std::size_t Ask = Count - Done < 0x40000000u ? Count - Done : 0x40000000u;
        // The offset goes with each read, so that readers on other threads need no position.
        OVERLAPPED At{};
        const auto From = static_cast<unsigned long long>(Offset) + Done;
        At.Offset = static_cast<DWORD>(From & 0xFFFFFFFFu);
        At.OffsetHigh = static_cast<DWORD>(From >> 32);
        DWORD N = 0;
        if (!::ReadFile(H, P + Done, static_cast<DWORD>(Ask), &N, &At)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            return Fail();
        }
        if (N == 0) break;
        Done += N;
    }
    return static_cast<long long>(Done);
}

long long TSystemFileApi::Size(int Fd) {
    HANDLE H = Handles().Get(Fd);
    if (H == INVALID_HANDLE_VALUE) return FailWith(EBADF);
    // Pipes and consoles have no size: they report none, so no progress is shown.
    if (::GetFileType(H) != FILE_TYPE_DISK) return 0;
    LARGE_INTEGER Size;
    if (!::GetFileSizeEx(H, &Size)) return Fail();
    return Size.QuadPart;
}

long long TSystemFileApi::Position(int Fd) {
    HANDLE H = Handles().Get(Fd);
    if (H == INVALID_HANDLE_VALUE) return FailWith(EBADF);
    LARGE_INTEGER Zero{}, At;
    if (!::SetFilePointerEx(H, Zero, &At, FILE_CURRENT)) return Fail();
    return At.QuadPart;
}

int TSystemFileApi::Create(const std::string& Name) {
    // A device is opened as it is, shared as the console and NUL are by everyone else.
    const bool Device = !DeviceNameOf(Name).empty();
    HANDLE H =
        ::CreateFileW(Wide(Name).c_str(), GENERIC_WRITE,
                      Device ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr,
                      Device ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (H == INVALID_HANDLE_VALUE) return Fail();
    return Handles().Add(H);
}

namespace {

// Writes all Count bytes to H, at Offset unless it is negative; the errno value of a failure,
// or 0. A write that takes nothing fails with EIO, so that trying again cannot go on for ever.
int WriteAll(HANDLE H, const void* Buffer, std::size_t Count, long long Offset) {
    const auto* P = static_cast<const char*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        const std::size_t Ask = Count - Done < 0x40000000u ? Count - Done : 0x40000000u;
        OVERLAPPED Where{};
        const auto At = static_cast<unsigned long long>(Offset) + Done;
        Where.Offset = static_cast<DWORD>(At);
        Where.OffsetHigh = static_cast<DWORD>(At >> 32);
        DWORD N = 0;
        if (!::WriteFile(H, P + Done, static_cast<DWORD>(Ask), &N, Offset >= 0 ? &Where : nullptr))
            return ErrnoOfWin32Error(::GetLastError());
        if (N == 0) return EIO;
        Done += N;
    }
    return 0;
}

} // namespace

long long TSystemFileApi::Write(int Fd, const void* Buffer, std::size_t Count) {
    HANDLE H = Handles().Get(Fd);
    if (H == INVALID_HANDLE_VALUE) return FailWith(EBADF);
    const int Error = WriteAll(H, Buffer, Count, -1);
    return Error != 0 ? FailWith(Error) : static_cast<long long>(Count);
}

long long TSystemFileApi::WriteAt(int Fd, long long Offset, const void* Buffer, std::size_t Count) {
    HANDLE H = Handles().Get(Fd);
    if (H == INVALID_HANDLE_VALUE) return FailWith(EBADF);
    // A write at an offset moves the position of a synchronous handle: it is put back after.
    LARGE_INTEGER Zero{}, Position;
    if (!::SetFilePointerEx(H, Zero, &Position, FILE_CURRENT)) return Fail();
    const int Error = WriteAll(H, Buffer, Count, Offset);
    if (!::SetFilePointerEx(H, Position, nullptr, FILE_BEGIN) && Error == 0) return Fail();
    return Error != 0 ? FailWith(Error) : static_cast<long long>(Count);
}

int TSystemFileApi::Close(int Fd) {
    HANDLE H = Handles().Take(Fd);
    if (H == INVALID_HANDLE_VALUE) return FailWith(EBADF);
    return ::CloseHandle(H) ? 0 : Fail();
}

bool TSystemFileApi::SameFile(int Fd, const std::string& Name) {
    const std::string Own = KeyOf(Fd);
    return !Own.empty() && Own == Key(Name);
}

// Files have no permission bits here: the folder's inherited access applies.
int TSystemFileApi::CreateTemporary(const std::string& FinalName, const std::string& TempName,
                                    int) {
    // What creating the final name itself would refuse is refused before anything is made.
    if (FinalName.empty()) return FailWith(ENOENT);
    const DWORD Attributes = ::GetFileAttributesW(Wide(FinalName).c_str());
    if (Attributes != INVALID_FILE_ATTRIBUTES) {
        if (Attributes & FILE_ATTRIBUTE_DIRECTORY) return FailWith(EISDIR);
        if (Attributes & FILE_ATTRIBUTE_READONLY) return FailWith(EACCES);
        // A file another program holds open cannot be renamed over at the end: found now,
        // before any work.
        if (CheckReplaceable(FinalName) != 0) return -1;
    }
    // Shared for deletion, so that an interrupt can remove it while it is still open.
    HANDLE H =
        ::CreateFileW(Wide(TempName).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (H == INVALID_HANDLE_VALUE) return Fail();
    return Handles().Add(H);
}

int TSystemFileApi::CheckReplaceable(const std::string& Name) {
    // Open by anyone else, whatever they share, a file cannot be opened alone, and a rename
    // cannot replace it either.
    const TOwnedHandle Alone(::CreateFileW(Wide(Name).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (Alone ||
        (::GetLastError() != ERROR_SHARING_VIOLATION && ::GetLastError() != ERROR_LOCK_VIOLATION))
        return 0;
    return Fail();
}

int TSystemFileApi::Rename(const std::string& From, const std::string& To) {
    if (!::MoveFileExW(Wide(From).c_str(), Wide(To).c_str(), MOVEFILE_REPLACE_EXISTING))
        return Fail();
    // The temporary was hidden while it was incomplete; the finished file is not.
    const std::wstring Final = Wide(To);
    const DWORD Attributes = ::GetFileAttributesW(Final.c_str());
    if (Attributes != INVALID_FILE_ATTRIBUTES && (Attributes & FILE_ATTRIBUTE_HIDDEN))
        ::SetFileAttributesW(Final.c_str(),
                             Attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    return 0;
}

int TSystemFileApi::Remove(const std::string& Name) {
    return ::DeleteFileW(Wide(Name).c_str()) ? 0 : Fail();
}

bool TSystemFileApi::Exists(const std::string& Name) {
    return !DeviceNameOf(Name).empty() ||
           ::GetFileAttributesW(Wide(Name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool TSystemFileApi::IsPlainFile(const std::string& Name) {
    if (!DeviceNameOf(Name).empty()) return false;
    const DWORD A = ::GetFileAttributesW(Wide(Name).c_str());
    return A != INVALID_FILE_ATTRIBUTES &&
           !(A & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

bool TSystemFileApi::IsFolder(const std::string& Name) {
    const DWORD A = ::GetFileAttributesW(Wide(Name).c_str());
    return DeviceNameOf(Name).empty() && A != INVALID_FILE_ATTRIBUTES &&
           (A & FILE_ATTRIBUTE_DIRECTORY);
}

bool TSystemFileApi::CanWriteFolder(const std::string& Folder) {
    // Access lists and read-only volumes answer only an attempt: a hidden file the system
    // deletes as it is closed.
    const std::string Probe =
        Folder +
        (Folder.empty() || Folder.back() == '\\' || Folder.back() == '/' || Folder.back() == ':'
             ? ""
             : "\\") +
        ".tracetext-probe-" + std::to_string(::GetCurrentProcessId()) + "-" +
        std::to_string(::GetTickCount64());
    const HANDLE H = ::CreateFileW(
        Wide(Probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (H == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_EXISTS;
    ::CloseHandle(H);
    return true;
}

std::string TSystemFileApi::Key(const std::string& Name) {
    const TOwnedHandle File = OpenForQuery(Name);
    return File ? KeyOfHandle(File.Get()) : std::string();
}

std::string TSystemFileApi::KeyOf(int Fd) {
    return KeyOfHandle(Handles().Get(Fd));
}

bool TSystemFileApi::FileState(const std::string& Name, TFileState& State) {
    const TOwnedHandle File = OpenForQuery(Name);
    return File && StateOfHandle(File.Get(), State);
}

bool TSystemFileApi::FileStateOf(int Fd, TFileState& State) {
    return StateOfHandle(Handles().Get(Fd), State);
}

int TSystemFileApi::Touch(const std::string& Name) {
    const TOwnedHandle File(::CreateFileW(Wide(Name).c_str(), FILE_WRITE_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                          nullptr));
    if (!File) return Fail();
    FILETIME Now;
    ::GetSystemTimeAsFileTime(&Now);
    return ::SetFileTime(File.Get(), nullptr, nullptr, &Now) ? 0 : Fail();
}

std::string TSystemFileApi::PlaceKey(const std::string& Name) {
    const std::string Folder = Key(FolderOf(Name));
    if (Folder.empty()) return {};
    // Names differing only in case are one file here.
    std::wstring Base = Wide(BaseOf(Name));
    ::CharUpperBuffW(Base.data(), static_cast<DWORD>(Base.size()));
    return Folder + "/" + Narrow(Base);
}

std::string TSystemFileApi::LinkTarget(const std::string& Name) {
    const DWORD Attributes = ::GetFileAttributesW(Wide(Name).c_str());
    if (Attributes == INVALID_FILE_ATTRIBUTES || !(Attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return {};
    // A link that resolves: its final name. One that does not is compared as itself.
    const TOwnedHandle File = OpenForQuery(Name);
    if (!File) return {};
    std::wstring Final(MAX_PATH, L'\0');
    DWORD N =
        ::GetFinalPathNameByHandleW(File.Get(), Final.data(), static_cast<DWORD>(Final.size()), 0);
    if (N >= Final.size()) {
        Final.resize(N + 1);
        N = ::GetFinalPathNameByHandleW(File.Get(), Final.data(), static_cast<DWORD>(Final.size()),
                                        0);
    }
    if (N == 0 || N >= Final.size()) return {};
    Final.resize(N);
    return Narrow(Final);
}

bool TSystemFileApi::FolderEntries(const std::string& Folder, std::vector<std::string>& Names) {
    std::string Pattern = Folder;
    if (!Pattern.empty() && !IsSeparator(Pattern.back()) && Pattern.back() != ':') Pattern += '\\';
    Names.clear();
    WIN32_FIND_DATAW Found;
    HANDLE First = ::FindFirstFileW(Wide(Pattern + "*").c_str(), &Found);
    // Nothing found at all: a folder without even "." and "..", as a drive's root can be.
    if (First == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    const std::unique_ptr<void, decltype(&::FindClose)> Search(First, &::FindClose);
    do {
        const std::wstring Entry = Found.cFileName;
        if (Entry != L"." && Entry != L"..") Names.push_back(Narrow(Entry));
    } while (::FindNextFileW(Search.get(), &Found));
    return ::GetLastError() == ERROR_NO_MORE_FILES;
}

// The settings store is the registry here: the other calls of a store kept in a file fail with
// ENOSYS.
namespace {
int NotHere() {
    errno = ENOSYS;
    return -1;
}
} // namespace

std::optional<std::string> TSystemFileApi::ReadWhole(const std::string&) {
    NotHere();
    return std::nullopt;
}

bool TSystemFileApi::CanReadWrite(const std::string&) {
    return NotHere() == 0;
}

int TSystemFileApi::MakeFolder(const std::string& Folder) {
    // The index cache keeps its entries in a folder here too; it inherits the folder's access.
    return ::CreateDirectoryW(Wide(Folder).c_str(), nullptr) ? 0 : Fail();
}

int TSystemFileApi::ModeOf(const std::string&) {
    return NotHere();
}

int TSystemFileApi::SetMode(int, int) {
    return NotHere();
}

int TSystemFileApi::OpenFolder(const std::string&) {
    return NotHere();
}

int TSystemFileApi::Lock(int, bool, bool) {
    return NotHere();
}

int TSystemFileApi::Sync(int) {
    return NotHere();
}

} // namespace tracetext
