#include "cli/pending.h"

#include "cli/plan.h"
#include "cli/system.h"
#include "cli/temporaries.h"
#include "engine/fileapi.h"
#include "engine/filename.h"
#include "errors/errors.h"

#include <cerrno>

namespace tracetext {

int TPendingOutput::Create(const std::string& Name, bool Part) {
    const std::string Final = Part ? ResolveLinks(Name) : Name;
    if (FileApi().Exists(Final) && !FileApi().IsPlainFile(Final)) {
        const int Fd = FileApi().Create(Final);
        CheckIo(Fd);
        return Fd;
    }
    std::string Temp;
    const int Fd = TTemporaries::Create(Final, Temp);
    CheckIo(Fd);
    FFiles.emplace_back(Temp, Final);
    return Fd;
}

void TPendingOutput::Commit() {
    std::size_t Done = 0;
    const int Result = TTemporaries::Commit(FFiles, Done);
    const int Error = errno;
    FFiles.erase(FFiles.begin(), FFiles.begin() + static_cast<std::ptrdiff_t>(Done));
    if (Result < 0) {
        Discard();
        throw EInOutError(Error != 0 ? Error : EIO);
    }
}

void TPendingOutput::Discard() {
    for (const auto& File : FFiles)
        TTemporaries::Discard(File.first);
    FFiles.clear();
}

void RemoveStaleParts(const std::string& Output, std::uint64_t First) {
    for (std::uint64_t Part = First;; ++Part) {
        const std::string Name = PartName(Output, Part);
        if (!FileApi().Exists(Name) || FileApi().Remove(Name) < 0) break;
    }
}

std::size_t RemoveStaleTemporaries(const std::string& Output, bool Split) {
    std::vector<std::string> Entries;
    if (!FileApi().FolderEntries(FolderOf(Output), Entries)) return 0;
    const std::string Lead = Output.substr(0, Output.size() - BaseOf(Output).size());
    const std::string Base = BaseOf(Output);
    const std::string_view Extension = FileExtension(Base);
    const std::string StemDash = Base.substr(0, Base.size() - Extension.size()) + "-";
    // Whether Name is the last component of a part: the stem, "-", a number, the extension.
    auto IsPart = [&](const std::string& Name) {
        const std::size_t Fixed = StemDash.size() + Extension.size();
        if (Name.size() <= Fixed || Name.compare(0, StemDash.size(), StemDash) != 0 ||
            Name.compare(Name.size() - Extension.size(), Extension.size(), Extension) != 0)
            return false;
        for (std::size_t I = StemDash.size(); I < Name.size() - Extension.size(); ++I)
            if (Name[I] < '0' || Name[I] > '9') return false;
        return true;
    };
    std::size_t Removed = 0;
    for (const std::string& E : Entries) {
        TTemporaryOrigin Origin;
        if (!ParseTemporaryName(E, Origin) || Origin.Pid == ProcessId() ||
            ProcessRunning(Origin.Pid))
            continue;
        bool Ours;
        if (Origin.Cut)
            Ours = Split ? StemDash.compare(0, Origin.Base.size(), Origin.Base) == 0 ||
                               Origin.Base.compare(0, StemDash.size(), StemDash) == 0
                         : Base.compare(0, Origin.Base.size(), Origin.Base) == 0;
        else if (Split)
            Ours = IsPart(Origin.Base);
        else
            Ours = Origin.Base == Base;
        if (Ours && FileApi().IsPlainFile(Lead + E) && FileApi().Remove(Lead + E) == 0) ++Removed;
    }
    return Removed;
}

} // namespace tracetext
