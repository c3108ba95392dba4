#include "engine/fileapi.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tracetext {

int TPosixFileApi::OpenRead(const std::string& Name) {
    int Fd;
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

long long TPosixFileApi::Read(int Fd, void* Buffer, std::size_t Count) {
    auto* P = static_cast<char*>(Buffer);
    std::size_t Done = 0;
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

long long TPosixFileApi::Size(int Fd) {
    struct stat St;
    if (::fstat(Fd, &St) != 0) return -1;
    // Pipes and terminals have no size: they report none, so no progress is shown.
    return S_ISREG(St.st_mode) ? static_cast<long long>(St.st_size) : 0;
}

long long TPosixFileApi::Position(int Fd) {
    return static_cast<long long>(::lseek(Fd, 0, SEEK_CUR));
}

int TPosixFileApi::Create(const std::string& Name) {
    int Fd;
    do {
        Fd = ::open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (Fd < 0 && errno == EINTR);
    return Fd;
}

long long TPosixFileApi::Write(int Fd, const void* Buffer, std::size_t Count) {
    const auto* P = static_cast<const char*>(Buffer);
    std::size_t Done = 0;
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

int TPosixFileApi::Close(int Fd) {
    // After EINTR the descriptor is already released on Linux: closing again could hit another.
    return ::close(Fd) == 0 || errno == EINTR ? 0 : -1;
}

bool TPosixFileApi::SameFile(int Fd, const std::string& Name) {
    struct stat A, B;
    if (::fstat(Fd, &A) != 0 || ::stat(Name.c_str(), &B) != 0) return false;
    return A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

namespace {
TPosixFileApi PosixApi;
TFileApi* CurrentApi = &PosixApi;
} // namespace

TFileApi& FileApi() {
    return *CurrentApi;
}

TFileApi* SetFileApi(TFileApi* Api) {
    TFileApi* Old = CurrentApi;
    CurrentApi = Api != nullptr ? Api : &PosixApi;
    return Old;
}

} // namespace tracetext
