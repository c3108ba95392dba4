/*
 * Writes a file by way of a temporary beside it. CreateBeside makes the temporary and hands back
 * its descriptor for the caller to write. ReplaceBeside then renames it over the final name, or
 * DiscardBeside closes and removes it. Each temporary name comes from the rule. RandomLetters
 * gives random text for such names.
 */
#include "files/beside.h"

#include "files/fileapi.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

namespace tracetext {

int CreateBeside(const std::string& FinalName, const TBesideRule& Rule, std::string& Temp) {
    // Up to 100 names are tried, and only while creation fails with EEXIST. Any other error ends
    // the loop at once with -1.
    for (int Try = 0; Try < 100; ++Try) {
        const std::string Name = Rule.TemporaryName(FinalName);
        if (Rule.Announce) Rule.Announce(Name);
        const int Fd = FileApi().CreateTemporary(FinalName, Name, Rule.Mode);
        if (Fd >= 0) {
            Temp = Name;
            return Fd;
        }
        // Forget may change errno, so the creation's own error is kept for the EEXIST test and for
        // the caller.
        const int Error = errno;
        if (Rule.Forget) Rule.Forget(Name);
        errno = Error;
        if (Error != EEXIST) return -1;
    }
    return -1;
}

int ReplaceBeside(int Fd, const std::string& Temp, const std::string& FinalName, bool Sync) {
    TFileApi& Files = FileApi();
    if (Sync && Files.Sync(Fd) != 0) {
        DiscardBeside(Fd, Temp);
        return -1;
    }
    if (Fd >= 0 && Files.Close(Fd) != 0) {
        DiscardBeside(-1, Temp);
        return -1;
    }
    if (Files.Rename(Temp, FinalName) != 0) {
        // A rename that fails without setting errno still reports a cause.
        if (errno == 0) errno = EIO;
        DiscardBeside(-1, Temp);
        return -1;
    }
    return 0;
}

void DiscardBeside(int Fd, const std::string& Temp) {
    const int Error = errno;
    if (Fd >= 0) FileApi().Close(Fd);
    FileApi().Remove(Temp);
    errno = Error;
}

std::string RandomLetters(std::size_t Count) {
    // One generator serves all threads, and Lock guards it.
    static std::mutex Lock;
    // The clock too, should the system's random device be a fixed sequence.
    static std::mt19937_64 Random{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    const char* const Letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::lock_guard<std::mutex> Guard(Lock);
    std::string Text;
    for (std::size_t I = 0; I < Count; ++I)
        Text += Letters[Random() % 36];
    return Text;
}

} // namespace tracetext
