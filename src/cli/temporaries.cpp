#include "cli/temporaries.h"

#include "cli/system.h"
#include "files/beside.h"
#include "files/fileapi.h"

#include <cerrno>
#include <mutex>
#include <set>

namespace tracetext {

namespace {

// What marks a temporary as this program's, between the final name and the process id.
constexpr const char* Marker = ".tracetext-";
constexpr std::size_t UniqueLength = 6;
// The longest name most file systems take, in bytes; on Windows UTF-16 units, never more.
constexpr std::size_t MaxNameBytes = 255;

std::mutex& Lock() {
    static std::mutex M;
    return M;
}

std::set<std::string>& Known() {
    static std::set<std::string> Names;
    return Names;
}

bool IsDigits(const std::string& S) {
    if (S.empty()) return false;
    for (char C : S)
        if (C < '0' || C > '9') return false;
    return true;
}

} // namespace

std::string TemporaryName(const std::string& FinalName, const std::string& Space, unsigned long Pid,
                          const std::string& Unique) {
    const std::string Tail = Marker + Space + "-" + std::to_string(Pid) + "-" + Unique;
    std::string Base = BaseOf(FinalName);
    const std::size_t Room = MaxNameBytes - 1 - Tail.size();
    if (Base.size() > Room) {
        // Cut before a character, never inside one; a name that is no UTF-8 is cut anywhere.
        std::size_t At = Room;
        while (At > Room - 3 && (static_cast<unsigned char>(Base[At]) & 0xC0) == 0x80)
            --At;
        if ((static_cast<unsigned char>(Base[At]) & 0xC0) == 0x80) At = Room;
        Base.resize(At);
    }
    // Whatever leads up to the last component stays as it is: the folder, or a drive.
    const std::string Lead = FinalName.substr(0, FinalName.size() - BaseOf(FinalName).size());
    return Lead + "." + Base + Tail;
}

bool ParseTemporaryName(const std::string& Entry, TTemporaryOrigin& Origin) {
    const std::size_t At = Entry.rfind(Marker);
    if (Entry.empty() || Entry[0] != '.' || At == std::string::npos || At == 0) return false;
    // SPACE-PID-UNIQUE after the marker.
    const std::string Rest = Entry.substr(At + std::string(Marker).size());
    const std::size_t First = Rest.find('-'), Second = Rest.find('-', First + 1);
    if (First == std::string::npos || Second == std::string::npos ||
        Rest.size() - Second - 1 != UniqueLength)
        return false;
    const std::string Space = Rest.substr(0, First),
                      Pid = Rest.substr(First + 1, Second - First - 1);
    if (Space.empty() || Space.size() > 16 || !IsDigits(Pid) || Pid.size() > 10) return false;
    for (char C : Space + Rest.substr(Second + 1))
        if (!((C >= 'a' && C <= 'z') || (C >= '0' && C <= '9'))) return false;
    Origin.Base = Entry.substr(1, At - 1);
    Origin.Space = Space;
    Origin.Pid = std::stoul(Pid);
    // A cut name filled the room to within one character.
    Origin.Cut = Entry.size() + 3 >= MaxNameBytes;
    return true;
}

int TTemporaries::Create(const std::string& FinalName, std::string& TempName) {
    std::lock_guard<std::mutex> Guard(Lock());
    TBesideRule Rule;
    Rule.TemporaryName = [](const std::string& Final) {
        return TemporaryName(Final, ProcessSpace(), ProcessId(), RandomLetters(UniqueLength));
    };
    Rule.Announce = [](const std::string& Name) { Known().insert(Name); };
    Rule.Forget = [](const std::string& Name) { Known().erase(Name); };
    return CreateBeside(FinalName, Rule, TempName);
}

int TTemporaries::Commit(const std::vector<std::pair<std::string, std::string>>& Names,
                         std::size_t& Done, const std::vector<std::string>& Remove,
                         std::vector<std::pair<std::string, int>>* Unremoved) {
    std::lock_guard<std::mutex> Guard(Lock());
    for (Done = 0; Done < Names.size(); ++Done) {
        const int Result = ReplaceBeside(-1, Names[Done].first, Names[Done].second, false);
        Known().erase(Names[Done].first);
        if (Result < 0) return -1;
    }
    for (const std::string& Name : Remove)
        if (FileApi().Remove(Name) != 0 && Unremoved != nullptr)
            Unremoved->emplace_back(Name, errno != 0 ? errno : EIO);
    return 0;
}

void TTemporaries::Discard(const std::string& TempName) {
    std::lock_guard<std::mutex> Guard(Lock());
    FileApi().Remove(TempName);
    Known().erase(TempName);
}

void TTemporaries::RemoveAllForGood() {
    Lock().lock();
    for (const std::string& Name : Known())
        FileApi().Remove(Name);
}

} // namespace tracetext
