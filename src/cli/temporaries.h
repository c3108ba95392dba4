#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tracetext {

// The files this process writes under temporary names. Whichever way the process ends early (a
// signal, a closed pipe), it removes them first. Every change here and that last removal hold one
// lock, so that a temporary is either known here or not made yet.
class TTemporaries {
public:
    // Creates a new temporary beside FinalName, known here before it exists; TempName receives
    // its name. A negative result with errno set when it cannot.
    static int Create(const std::string& FinalName, std::string& TempName);
    // Gives each temporary (first) its final name (second), in order, then removes the files
    // Remove names, with no early end of the process in between. Done receives how many took
    // their names; a failed rename stops there, removes that temporary and returns -1 with errno
    // set, the rest staying temporaries and nothing removed.
    // Unremoved, if given, receives each of Remove that could not be removed, with errno's value.
    static int Commit(const std::vector<std::pair<std::string, std::string>>& Names,
                      std::size_t& Done, const std::vector<std::string>& Remove = {},
                      std::vector<std::pair<std::string, int>>* Unremoved = nullptr);
    // Removes the temporary and forgets it.
    static void Discard(const std::string& TempName);
    // Removes every temporary and keeps the lock for good: the last step before the process ends.
    static void RemoveAllForGood();
};

// A hidden name for a temporary beside FinalName, holding the process's space and id and Unique.
// The part taken from FinalName is cut so that the name is never longer than a name may be.
std::string TemporaryName(const std::string& FinalName, const std::string& Space, unsigned long Pid,
                          const std::string& Unique);

// What a name made by TemporaryName tells of itself.
struct TTemporaryOrigin {
    std::string Base; // the start of the final name's last component; all of it unless Cut
    bool Cut = false;
    std::string Space; // where Pid names a process, as ProcessSpace gives it
    unsigned long Pid = 0;
};
// The origin of a folder entry made by TemporaryName; false for any other name.
bool ParseTemporaryName(const std::string& Entry, TTemporaryOrigin& Origin);

} // namespace tracetext
