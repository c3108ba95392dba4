#pragma once

// A file written under a temporary name beside the one it is to take, then renamed over it, so
// that the final name holds the old file or the whole new one, never a part of it.

#include <cstddef>
#include <functional>
#include <string>

namespace tracetext {

// What differs between the writers of such files.
struct TBesideRule {
    // A fresh temporary name beside FinalName; asked again when a file of that name exists.
    std::function<std::string(const std::string& FinalName)> TemporaryName;
    // The new file's permissions, under the umask or the folder's default ACL.
    int Mode = 0666;
    // Whether the data is made durable before the rename.
    bool Sync = false;
    // Told of a name before a file of it may exist, and of one given up without a file.
    std::function<void(const std::string&)> Announce, Forget;
};

// Creates a new, empty temporary for FinalName (the file to replace: a caller that keeps links
// passes the name they lead to) and returns it open for writing; Temp receives its name.
// A negative result with errno set when it cannot.
int CreateBeside(const std::string& FinalName, const TBesideRule& Rule, std::string& Temp);
// Makes the file durable when Sync says so, closes Fd (unless it is -1: closed already) and
// renames Temp over FinalName. When a step fails, Temp is removed and errno tells why.
int ReplaceBeside(int Fd, const std::string& Temp, const std::string& FinalName, bool Sync);
// Closes Fd (unless -1) and removes Temp; errno stays as it was.
void DiscardBeside(int Fd, const std::string& Temp);

// Count lower-case letters and digits at random, for names another process does not guess.
std::string RandomLetters(std::size_t Count);

} // namespace tracetext
