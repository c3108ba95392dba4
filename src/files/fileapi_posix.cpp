/*
 * Implements the file layer with POSIX calls, whose descriptors are handed back as the system
 * gives them; a failure sets errno. OpenRead, Create, CreateTemporary, the reads, the writes and
 * Lock repeat after EINTR. Reads and writes loop until the count is done or the end is met, and
 * both writes share one helper that turns a step taking nothing into EIO. File identity is the
 * device and inode pair as text, built the same way for Key, KeyOf, FileState and PlaceKey, so
 * their results compare. The settings calls work here on plain files.
 */
#include "files/fileapi.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tracetext {

int TSystemFileApi::OpenRead(const std::string& Name) {
    int Fd;
    do {
        Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0) return -1;
    // A folder opens read-only on POSIX but is no data file.
    struct stat St;
    // If fstat itself fails, the descriptor is kept and returned as a file.
    if (::fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
        ::close(Fd);
        // Set after close, so close cannot replace EISDIR.
        errno = EISDIR;
        return -1;
    }
    return Fd;
}

long long TSystemFileApi::Read(int Fd, void* Buffer, std::size_t Count) {
    auto* P = static_cast<char*>(Buffer);
    std::size_t Done = 0;
    // A short result means the end was met; 0 means it was met at once. Asking 8 bytes of a pipe
    // that gives 3 and then 5 takes two reads.
    while (Done < Count) {
        ssize_t N = ::read(Fd, P + Done, Count - Done);
        if (N < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (N == 0) break;
        Done += static_cast<std::size_t>(N);
    }
    return static_cast<long long>(Done);
}

long long TSystemFileApi::ReadAt(int Fd, long long Offset, void* Buffer, std::size_t Count) {
    auto* P = static_cast<char*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        // Each pread asks at Offset plus what is done and leaves the descriptor's position where
        // it was.
        const ssize_t N = ::pread(Fd, P + Done, Count - Done,
                                  static_cast<off_t>(Offset + static_cast<long long>(Done)));
        if (N < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (N == 0) break;
        Done += static_cast<std::size_t>(N);
    }
    return static_cast<long long>(Done);
}

long long TSystemFileApi::Size(int Fd) {
    struct stat St;
    // -1 only when fstat fails; 0 does not tell a pipe from an empty file.
    if (::fstat(Fd, &St) != 0) return -1;
    // Pipes and terminals have no size: they report none, so no progress is shown.
    return S_ISREG(St.st_mode) ? static_cast<long long>(St.st_size) : 0;
}

long long TSystemFileApi::Position(int Fd) {
    // On a pipe lseek fails with -1 and ESPIPE, passed on as it is.
    return static_cast<long long>(::lseek(Fd, 0, SEEK_CUR));
}

int TSystemFileApi::Create(const std::string& Name) {
    int Fd;
    do {
        // O_TRUNC empties an existing file. 0666, narrowed by the umask, applies only to a new
        // one.
        Fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (Fd < 0 && errno == EINTR);
    return Fd;
}

namespace {

// Writes all Count bytes through Step(Data, Length, Done), again after a signal; a step that
// takes nothing, and says no error, fails with EIO, so that trying again cannot go on for ever.
template <class TStep> long long WriteAll(const void* Buffer, std::size_t Count, TStep Step) {
    const auto* P = static_cast<const char*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        // Done goes to the step so that one writing at an offset can add it, as WriteAt does.
        const ssize_t N = Step(P + Done, Count - Done, Done);
        if (N < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (N == 0) {
            errno = EIO;
            return -1;
        }
        Done += static_cast<std::size_t>(N);
    }
    return static_cast<long long>(Done);
}

} // namespace

long long TSystemFileApi::Write(int Fd, const void* Buffer, std::size_t Count) {
    return WriteAll(Buffer, Count,
                    [Fd](const char* P, std::size_t N, std::size_t) { return ::write(Fd, P, N); });
}

long long TSystemFileApi::WriteAt(int Fd, long long Offset, const void* Buffer, std::size_t Count) {
    return WriteAll(Buffer, Count, [Fd, Offset](const char* P, std::size_t N, std::size_t Done) {
        return ::pwrite(Fd, P, N, static_cast<off_t>(Offset + static_cast<long long>(Done)));
    });
}

int TSystemFileApi::Close(int Fd) {
    // After EINTR the descriptor is already released on Linux: closing again could hit another.
    return ::close(Fd) == 0 || errno == EINTR ? 0 : -1;
}

bool TSystemFileApi::SameFile(int Fd, const std::string& Name) {
    struct stat A, B;
    // Either lookup failing gives false, as for two different files.
    if (::fstat(Fd, &A) != 0 || ::stat(Name.c_str(), &B) != 0) return false;
    // Same device and inode is one file, whichever name leads to it, hard links included.
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

std::string ErrorText(int Error) {
    return std::strerror(Error);
}

std::string DeviceNameOf(const std::string&) {
    return {};
}

std::string FolderOf(const std::string& Name) {
    const auto Slash = Name.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/", "b" gives "." and "a/" gives "a".
    return Slash == std::string::npos ? "." : (Slash == 0 ? "/" : Name.substr(0, Slash));
}

std::string BaseOf(const std::string& Name) {
    // "a/b" gives "b", and "a/" gives an empty name.
    const auto Slash = Name.rfind('/');
    return Slash == std::string::npos ? Name : Name.substr(Slash + 1);
}

int TSystemFileApi::CreateTemporary(const std::string& FinalName, const std::string& TempName,
                                    int Mode) {
    // What creating the final name itself would refuse is refused before anything is made.
    if (FinalName.empty()) {
        errno = ENOENT;
        return -1;
    }
    struct stat St;
    // A final name that does not exist yet is no obstacle; only an existing one is checked.
    if (::stat(FinalName.c_str(), &St) == 0) {
        if (S_ISDIR(St.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        // access leaves its own errno for the caller.
        if (::access(FinalName.c_str(), W_OK) != 0) return -1;
    }
    // O_EXCL, and Mode as asked: the system then applies the umask, or the folder's default ACL.
    int Fd;
    do {
        // An existing TempName fails with EEXIST, which CreateBeside answers by asking for another
        // name.
        Fd = ::open(TempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                    static_cast<mode_t>(Mode));
    } while (Fd < 0 && errno == EINTR);
    return Fd;
}

int TSystemFileApi::CheckReplaceable(const std::string&) {
    // A file open elsewhere can still be renamed over here, so there is nothing to find.
    return 0;
}

int TSystemFileApi::Rename(const std::string& From, const std::string& To) {
    // Replaces To in one step, but only within one file system; across two it fails with EXDEV.
    // The temporary is therefore made beside the final name.
    return ::rename(From.c_str(), To.c_str());
}

int TSystemFileApi::Remove(const std::string& Name) {
    return ::unlink(Name.c_str());
}

bool TSystemFileApi::Exists(const std::string& Name) {
    struct stat St;
    // lstat: a link exists even when what it leads to does not.
    return ::lstat(Name.c_str(), &St) == 0;
}

bool TSystemFileApi::IsPlainFile(const std::string& Name) {
    struct stat St;
    // A link is never plain here, even one to a plain file.
    return ::lstat(Name.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

namespace {
std::string KeyText(const struct stat& St) {
    // Device 2049 and inode 131 give "2049:131".
    return std::to_string(St.st_dev) + ":" + std::to_string(St.st_ino);
}
} // namespace

std::string TSystemFileApi::Key(const std::string& Name) {
    struct stat St;
    // Empty when stat fails. stat follows links, so a link and its target share a key.
    return ::stat(Name.c_str(), &St) == 0 ? KeyText(St) : std::string();
}

std::string TSystemFileApi::KeyOf(int Fd) {
    struct stat St;
    return ::fstat(Fd, &St) == 0 ? KeyText(St) : std::string();
}

namespace {
long long Nanoseconds(const struct timespec& T) {
    // 2 seconds and 5 nanoseconds give 2000000005.
    return static_cast<long long>(T.tv_sec) * 1000000000LL + T.tv_nsec;
}

void StateOfStat(const struct stat& St, TFileState& State) {
    State.Key = KeyText(St);
    State.Size = static_cast<long long>(St.st_size);
    State.Modified = Nanoseconds(St.st_mtim);
    State.Changed = Nanoseconds(St.st_ctim);
    State.Plain = S_ISREG(St.st_mode);
}
} // namespace

bool TSystemFileApi::FileState(const std::string& Name, TFileState& State) {
    struct stat St;
    if (::stat(Name.c_str(), &St) != 0) return false;
    StateOfStat(St, State);
    return true;
}

bool TSystemFileApi::FileStateOf(int Fd, TFileState& State) {
    struct stat St;
    if (::fstat(Fd, &St) != 0) return false;
    StateOfStat(St, State);
    return true;
}

int TSystemFileApi::Touch(const std::string& Name) {
    // With no times given, both access and modification time become now.
    return ::utimensat(AT_FDCWD, Name.c_str(), nullptr, 0);
}

std::string UserCacheFolder() {
    if (const char* X = std::getenv("XDG_CACHE_HOME"); X != nullptr && X[0] == '/') return X;
    const char* Home = std::getenv("HOME");
    // HOME unset or empty: the home folder comes from the user database instead.
    if (Home == nullptr || Home[0] == '\0') {
        const passwd* Pw = ::getpwuid(::getuid());
        if (Pw == nullptr || Pw->pw_dir == nullptr || Pw->pw_dir[0] == '\0') return {};
        Home = Pw->pw_dir;
    }
    return std::string(Home) + "/.cache";
}

std::string TSystemFileApi::PlaceKey(const std::string& Name) {
    // The folder's key and the base name: "a/x" and "./a/x" give one key, even before x exists.
    const std::string Folder = Key(FolderOf(Name));
    return Folder.empty() ? std::string() : Folder + "/" + BaseOf(Name);
}

std::string TSystemFileApi::LinkTarget(const std::string& Name) {
    std::string Target(PATH_MAX, '\0');
    const ssize_t N = ::readlink(Name.c_str(), Target.data(), Target.size());
    // A result that fills the buffer may be cut short, so it counts as no link, as do readlink's
    // failures on a name that is no link.
    if (N <= 0 || static_cast<std::size_t>(N) >= Target.size()) return {};
    Target.resize(static_cast<std::size_t>(N));
    // A relative target is relative to the link's folder: "d/l" leading to "f" gives "d/f".
    // Without a slash in the name, the target is relative to the current folder already.
    if (Target[0] == '/' || Name.find('/') == std::string::npos) return Target;
    return FolderOf(Name) + "/" + Target;
}

bool TSystemFileApi::FolderEntries(const std::string& Folder, std::vector<std::string>& Names) {
    DIR* D = ::opendir(Folder.c_str());
    if (D == nullptr) return false;
    // Cleared only once the folder opened; on failure Names keeps what it had.
    Names.clear();
    while (const dirent* E = ::readdir(D))
        if (std::strcmp(E->d_name, ".") != 0 && std::strcmp(E->d_name, "..") != 0)
            Names.emplace_back(E->d_name);
    ::closedir(D);
    return true;
}

std::optional<std::string> TSystemFileApi::ReadWhole(const std::string& Name) {
    // The system's own calls, not a replacing layer's: this is one call.
    const int Fd = TSystemFileApi::OpenRead(Name);
    if (Fd < 0) return std::nullopt;
    std::string Text;
    char Buffer[16384];
    long long N;
    // N ends at 0 at the end or -1 on a failure; the descriptor is closed before N is tested.
    while ((N = TSystemFileApi::Read(Fd, Buffer, sizeof Buffer)) > 0)
        Text.append(Buffer, static_cast<std::size_t>(N));
    TSystemFileApi::Close(Fd);
    if (N < 0) return std::nullopt;
    return Text;
}

bool TSystemFileApi::CanReadWrite(const std::string& Name) {
    return ::access(Name.c_str(), R_OK | W_OK) == 0;
}

bool TSystemFileApi::CanWriteFolder(const std::string& Folder) {
    // Write and search rights on a folder are what making an entry in it takes.
    return ::access(Folder.c_str(), W_OK | X_OK) == 0;
}

bool TSystemFileApi::IsFolder(const std::string& Name) {
    struct stat St;
    return ::stat(Name.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

int TSystemFileApi::MakeFolder(const std::string& Folder) {
    // 0700, narrowed further by the umask: only the owner can enter.
    return ::mkdir(Folder.c_str(), 0700);
}

int TSystemFileApi::ModeOf(const std::string& Name) {
    struct stat St;
    // 07777 keeps the permissions with the setuid, setgid and sticky bits and drops the file type.
    return ::stat(Name.c_str(), &St) == 0 ? static_cast<int>(St.st_mode & 07777) : -1;
}

int TSystemFileApi::SetMode(int Fd, int Mode) {
    return ::fchmod(Fd, static_cast<mode_t>(Mode));
}

int TSystemFileApi::OpenFolder(const std::string& Folder) {
    // O_DIRECTORY makes anything but a folder fail with ENOTDIR.
    return ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int TSystemFileApi::Lock(int Fd, bool Alone, bool Wait) {
    // Alone asks for an exclusive lock, else a shared one. Without Wait, a lock someone else holds
    // fails at once with EWOULDBLOCK.
    const int How = (Alone ? LOCK_EX : LOCK_SH) | (Wait ? 0 : LOCK_NB);
    int R;
    while ((R = ::flock(Fd, How)) != 0 && errno == EINTR) {
    }
    return R;
}

int TSystemFileApi::Sync(int Fd) {
    // Returns only once the file's data and metadata have reached the device, or fails.
    return ::fsync(Fd);
}

} // namespace tracetext
