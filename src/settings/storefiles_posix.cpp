/*
 * Wraps the POSIX calls behind the settings store's file operations, each passing on the system's
 * result: -1, false or nullopt when the call fails. OpenFolder and CreateTemporary return
 * descriptors as plain ints, which Lock, SetMode, Write, Sync and Close then take. StoreFiles()
 * returns whichever implementation CurrentFiles points at. That is the POSIX one unless
 * SetStoreFiles has put another in its place.
 */
#include "settings/storefiles.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tracetext {

// Opens the file, then reads it in 16 KiB chunks until read returns 0. Both open and read are
// retried when a signal interrupts them. An empty file gives an empty string, not nullopt.
std::optional<std::string> TPosixStoreFiles::ReadWhole(const std::string& Name) {
    int Fd;
    do {
        Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0) return std::nullopt;
    std::string Text;
    char Buffer[16384];
    for (;;) {
        const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
        if (N < 0 && errno == EINTR) continue;
        // A failed read closes the descriptor before giving up, so neither return path leaves it
        // open.
        if (N < 0) {
            ::close(Fd);
            return std::nullopt;
        }
        if (N == 0) break;
        Text.append(Buffer, static_cast<std::size_t>(N));
    }
    ::close(Fd);
    return Text;
}

bool TPosixStoreFiles::Exists(const std::string& Name) {
    // access checks with the real user and group IDs, not the effective ones.
    return ::access(Name.c_str(), F_OK) == 0;
}

bool TPosixStoreFiles::CanReadWrite(const std::string& Name) {
    return ::access(Name.c_str(), R_OK | W_OK) == 0;
}

bool TPosixStoreFiles::CanWriteFolder(const std::string& Folder) {
    // Creating or removing an entry in a folder needs both write and search permission on that
    // folder.
    return ::access(Folder.c_str(), W_OK | X_OK) == 0;
}

bool TPosixStoreFiles::IsFolder(const std::string& Name) {
    struct stat St;
    // stat follows symbolic links, so a link to a folder counts as a folder; IsPlainFile uses
    // lstat instead.
    return ::stat(Name.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

int TPosixStoreFiles::MakeFolder(const std::string& Folder) {
    return ::mkdir(Folder.c_str(), 0700);
}

int TPosixStoreFiles::ModeOf(const std::string& Name) {
    struct stat St;
    // Keeps the permission bits together with the set-user-ID, set-group-ID and sticky bits. For
    // example, a st_mode of 0100644 gives 0644.
    return ::stat(Name.c_str(), &St) == 0 ? static_cast<int>(St.st_mode & 07777) : -1;
}

std::optional<std::string> TPosixStoreFiles::ReadLink(const std::string& Name) {
    char Link[PATH_MAX];
    const ssize_t N = ::readlink(Name.c_str(), Link, sizeof Link);
    // readlink adds no terminator and cuts a long target short without saying so. A result that
    // fills the whole buffer may therefore be incomplete, so it is refused.
    if (N < 0 || static_cast<std::size_t>(N) == sizeof Link) return std::nullopt;
    return std::string(Link, static_cast<std::size_t>(N));
}

std::vector<std::string> TPosixStoreFiles::List(const std::string& Folder) {
    std::vector<std::string> Names;
    DIR* D = ::opendir(Folder.c_str());
    if (D == nullptr) return Names;
    // The names include any "." and ".." entries that readdir reports.
    while (const dirent* E = ::readdir(D))
        Names.emplace_back(E->d_name);
    ::closedir(D);
    return Names;
}

bool TPosixStoreFiles::IsPlainFile(const std::string& Name) {
    struct stat St;
    return ::lstat(Name.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

int TPosixStoreFiles::Remove(const std::string& Name) {
    return ::unlink(Name.c_str());
}

int TPosixStoreFiles::OpenFolder(const std::string& Folder) {
    return ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int TPosixStoreFiles::Lock(int Fd, bool Alone, bool Wait) {
    // Without Wait, LOCK_NB makes a lock held elsewhere fail at once instead of blocking.
    const int How = (Alone ? LOCK_EX : LOCK_SH) | (Wait ? 0 : LOCK_NB);
    int R;
    while ((R = ::flock(Fd, How)) != 0 && errno == EINTR) {
    }
    return R;
}

int TPosixStoreFiles::CreateTemporary(std::string& Template) {
    // Template must end in "XXXXXX", which mkostemp rewrites in place with the name of the file it
    // created.
    return ::mkostemp(Template.data(), O_CLOEXEC);
}

int TPosixStoreFiles::SetMode(int Fd, int Mode) {
    return ::fchmod(Fd, static_cast<mode_t>(Mode));
}

long long TPosixStoreFiles::Write(int Fd, const void* Buffer, std::size_t Count) {
    const auto* P = static_cast<const char*>(Buffer);
    std::size_t Done = 0;
    while (Done < Count) {
        const ssize_t N = ::write(Fd, P + Done, Count - Done);
        if (N < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, so the loop can never spin without making
        // progress.
        if (N <= 0) return -1;
        Done += static_cast<std::size_t>(N);
    }
    return static_cast<long long>(Done);
}

int TPosixStoreFiles::Sync(int Fd) {
    return ::fsync(Fd);
}

int TPosixStoreFiles::Close(int Fd) {
    // After EINTR the descriptor is already released on Linux: closing again could hit another.
    return ::close(Fd) == 0 || errno == EINTR ? 0 : -1;
}

int TPosixStoreFiles::Rename(const std::string& From, const std::string& To) {
    // When both names are on the same file system, rename replaces an existing To in one step.
    return ::rename(From.c_str(), To.c_str());
}

namespace {
TPosixStoreFiles SystemFiles;
TStoreFiles* CurrentFiles = &SystemFiles;
} // namespace

TStoreFiles& StoreFiles() {
    return *CurrentFiles;
}

TStoreFiles* SetStoreFiles(TStoreFiles* Files) {
    TStoreFiles* Old = CurrentFiles;
    // A null argument restores the POSIX implementation. The old pointer is returned so the caller
    // can put it back later.
    CurrentFiles = Files != nullptr ? Files : &SystemFiles;
    return Old;
}

} // namespace tracetext
