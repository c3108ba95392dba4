/*
 * Implements the engine's file operations on POSIX descriptors: opening, full-length reads and
 * writes that retry after EINTR, size and position queries, and identity checks by device and
 * inode. CreateTemporary makes a hidden file beside a final name with the permissions a plain
 * create would give, so a caller can write it, then Rename it over the final name or Remove it.
 * Key and KeyOf give the same device:inode text for a name and for an open descriptor, so the two
 * can be compared.
 */
#include "engine/fileapi.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tracetext {

int TSystemFileApi::OpenRead(const std::string& Name) {
    int Fd;
    // Retried while a signal interrupts the open; any other failure returns -1 with errno as open
    // set it.
    do {
        Fd = ::open(Name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0) return -1;
    // A folder opens read-only on POSIX but is no data file.
    struct stat St;
    if (::fstat(Fd, &St) == 0 && S_ISDIR(St.st_mode)) {
        ::close(Fd);
        errno = EISDIR;
        return -1;
    }
    return Fd;
}

long long TSystemFileApi::Read(int Fd, void* Buffer, std::size_t Count) {
    auto* P = static_cast<char*>(Buffer);
    std::size_t Done = 0;
    // Loops until Count bytes arrive or end of file, so a result below Count means end of file; an
    // error returns -1 even after some bytes were read.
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

long long TSystemFileApi::Size(int Fd) {
    struct stat St;
    if (::fstat(Fd, &St) != 0) return -1;
    // Pipes and terminals have no size: they report none, so no progress is shown.
    return S_ISREG(St.st_mode) ? static_cast<long long>(St.st_size) : 0;
}

long long TSystemFileApi::Position(int Fd) {
    // lseek's -1 on failure, as on a pipe, passes through unchanged.
    return static_cast<long long>(::lseek(Fd, 0, SEEK_CUR));
}

int TSystemFileApi::Create(const std::string& Name) {
    int Fd;
    do {
        // An existing file is truncated; 0666 is narrowed by the process's creation mask.
        Fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (Fd < 0 && errno == EINTR);
    return Fd;
}

long long TSystemFileApi::Write(int Fd, const void* Buffer, std::size_t Count) {
    const auto* P = static_cast<const char*>(Buffer);
    std::size_t Done = 0;
    // Loops until all Count bytes are out, so the result is Count or -1.
    while (Done < Count) {
        ssize_t N = ::write(Fd, P + Done, Count - Done);
        if (N < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        Done += static_cast<std::size_t>(N);
    }
    return static_cast<long long>(Done);
}

int TSystemFileApi::Close(int Fd) {
    // After EINTR the descriptor is already released on Linux: closing again could hit another.
    return ::close(Fd) == 0 || errno == EINTR ? 0 : -1;
}

bool TSystemFileApi::SameFile(int Fd, const std::string& Name) {
    struct stat A, B;
    // Matching device and inode make two names or hard links of one file equal; stat follows a
    // symbolic link at Name, and any failed stat counts as different.
    if (::fstat(Fd, &A) != 0 || ::stat(Name.c_str(), &B) != 0) return false;
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

namespace {

// The process's file creation mask, read without changing it: changing it even for a moment
// would race with files created meanwhile by other threads.
mode_t CreationMask() {
    // Computed once, on the first call, under C++'s thread-safe static initialisation; the Linux
    // status file gives the mask in octal, and only where it is missing is the mask read by
    // setting and restoring it.
    static const mode_t Mask = [] {
        if (std::FILE* F = std::fopen("/proc/self/status", "re")) {
            char Line[256];
            unsigned Value = 0;
            while (std::fgets(Line, sizeof Line, F) != nullptr)
                if (std::sscanf(Line, "Umask: %o", &Value) == 1) {
                    std::fclose(F);
                    return static_cast<mode_t>(Value);
                }
            std::fclose(F);
        }
        const mode_t Old = ::umask(022);
        ::umask(Old);
        return Old;
    }();
    return Mask;
}

std::string FolderOf(const std::string& Name) {
    const auto Slash = Name.rfind('/');
    // Example: "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/".
    return Slash == std::string::npos ? "." : (Slash == 0 ? "/" : Name.substr(0, Slash));
}

std::string BaseOf(const std::string& Name) {
    const auto Slash = Name.rfind('/');
    return Slash == std::string::npos ? Name : Name.substr(Slash + 1);
}

} // namespace

int TSystemFileApi::CreateTemporary(const std::string& FinalName, std::string& TempName) {
    // What creating the final name itself would refuse is refused before anything is made.
    if (FinalName.empty()) {
        errno = ENOENT;
        return -1;
    }
    struct stat St;
    if (::stat(FinalName.c_str(), &St) == 0) {
        if (S_ISDIR(St.st_mode)) {
            errno = EISDIR;
            return -1;
        }
        // An existing final name must be writable; a missing one is not checked here, so a folder
        // that cannot be written surfaces at mkostemp.
        if (::access(FinalName.c_str(), W_OK) != 0) return -1;
    }
    // Hidden beside the final name, so that the rename stays within one file system.
    std::string Name = FolderOf(FinalName) + "/." + BaseOf(FinalName) + ".XXXXXX";
    int Fd;
    do {
        // mkostemp replaces the six X's in place, hence Name.data(): "out/data.csv" becomes
        // "out/.data.csv." and six unique characters.
        Fd = ::mkostemp(Name.data(), O_CLOEXEC);
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0) return -1;
    // mkostemp creates with 0600; widening to 0666 less the mask gives the permissions Create
    // would give.
    if (::fchmod(Fd, 0666 & ~CreationMask()) != 0) {
        // Saved because close and unlink may overwrite errno.
        const int Error = errno;
        ::close(Fd);
        ::unlink(Name.c_str());
        errno = Error;
        return -1;
    }
    TempName = Name;
    return Fd;
}

int TSystemFileApi::Rename(const std::string& From, const std::string& To) {
    return ::rename(From.c_str(), To.c_str());
}

int TSystemFileApi::Remove(const std::string& Name) {
    return ::unlink(Name.c_str());
}

bool TSystemFileApi::Exists(const std::string& Name) {
    struct stat St;
    // lstat: a symbolic link counts as existing even when its target is missing, and IsPlainFile
    // is false for a link.
    return ::lstat(Name.c_str(), &St) == 0;
}

bool TSystemFileApi::IsPlainFile(const std::string& Name) {
    struct stat St;
    return ::lstat(Name.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

namespace {
std::string KeyText(const struct stat& St) {
    return std::to_string(St.st_dev) + ":" + std::to_string(St.st_ino);
}
} // namespace

std::string TSystemFileApi::Key(const std::string& Name) {
    struct stat St;
    // Empty when Name cannot be stat-ed; otherwise "device:inode", equal to KeyOf of a descriptor
    // open on the same file.
    return ::stat(Name.c_str(), &St) == 0 ? KeyText(St) : std::string();
}

std::string TSystemFileApi::KeyOf(int Fd) {
    struct stat St;
    return ::fstat(Fd, &St) == 0 ? KeyText(St) : std::string();
}

std::string TSystemFileApi::CanonicalName(const std::string& Name) {
    char Real[PATH_MAX];
    const std::string Folder = FolderOf(Name);
    // Only the folder is resolved, so the last part stays as given even if it is a link or does
    // not exist yet; an unresolvable folder returns Name unchanged, and the root case avoids "//".
    if (::realpath(Folder.c_str(), Real) == nullptr) return Name;
    const std::string Base = BaseOf(Name);
    return std::strcmp(Real, "/") == 0 ? "/" + Base : std::string(Real) + "/" + Base;
}

} // namespace tracetext
