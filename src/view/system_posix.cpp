/*
 * POSIX implementations of the system helpers. The token comes from getrandom as 32 lowercase hex
 * digits and also names the private scratch folder under the temporary directory. The browser is
 * started by spawning xdg-open without waiting for it.
 */
#include "view/system.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>

extern char** environ;

namespace tracetext::view {

std::string RandomToken() {
    unsigned char Bytes[16];
    std::size_t Got = 0;
    // getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop
    // continues until all 16 are filled and retries only on EINTR.
    while (Got < sizeof Bytes) {
        const ssize_t N = getrandom(Bytes + Got, sizeof Bytes - Got, 0);
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) throw std::runtime_error(std::string("no random numbers: ") + strerror(errno));
        Got += static_cast<std::size_t>(N);
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Token;
    for (const unsigned char B : Bytes) {
        // High nibble first: the byte 0xa5 becomes "a5".
        Token += Hex[B >> 4];
        Token += Hex[B & 15];
    }
    return Token;
}

std::filesystem::path MakeScratchFolder() {
    const std::filesystem::path Folder =
        std::filesystem::temp_directory_path() / ("tracetext-view-" + RandomToken());
    // mkdir fails if the folder already exists, so an existing folder is never reused; the umask
    // can only narrow mode 0700.
    if (mkdir(Folder.c_str(), 0700) != 0)
        throw std::runtime_error("cannot make " + Folder.string() + " (" + strerror(errno) + ")");
    return Folder;
}

bool OpenBrowser(const std::string& Address, std::string& Why) {
    // The opener's end is of no interest: the system reaps it.
    std::signal(SIGCHLD, SIG_IGN);
    const char* Arguments[] = {"xdg-open", Address.c_str(), nullptr};
    pid_t Child = 0;
    // posix_spawnp searches PATH and returns an error number instead of setting errno; success
    // only means xdg-open started.
    const int Error = posix_spawnp(&Child, "xdg-open", nullptr, nullptr,
                                   const_cast<char* const*>(Arguments), environ);
    if (Error == 0) return true;
    Why = std::string("xdg-open: ") + strerror(Error);
    return false;
}

} // namespace tracetext::view
