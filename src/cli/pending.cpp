#include "cli/pending.h"

#include "cli/plan.h"
#include "cli/system.h"
#include "cli/temporaries.h"
#include "engine/filename.h"
#include "errors/errors.h"
#include "files/fileapi.h"

#include <cerrno>

namespace tracetext {

int TPendingOutput::Create(const std::string& Name, bool Part) {
    const std::string Final = Part ? FinalTarget(Name, TEndlessLinks::GiveLastReached) : Name;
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

void TPendingOutput::Commit(const std::vector<std::string>& Remove) {
    std::size_t Done = 0;
    const int Result = TTemporaries::Commit(FFiles, Done, Remove);
    const int Error = errno;
    if (Result < 0) FFailed = FFiles[Done].second;
    // The one whose rename failed is gone too.
    const std::size_t Gone = Result < 0 ? Done + 1 : Done;
    FFiles.erase(FFiles.begin(), FFiles.begin() + static_cast<std::ptrdiff_t>(Gone));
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

std::vector<std::string> StaleParts(const std::string& Output, std::uint64_t First,
                                    std::vector<std::pair<std::string, std::string>>& Kept) {
    std::vector<std::string> Stale, Entries;
    FileApi().FolderEntries(FolderOf(Output), Entries);
    const std::string Lead = Output.substr(0, Output.size() - BaseOf(Output).size());
    for (std::uint64_t Part = First;; ++Part) {
        const std::string Name = PartName(Output, Part);
        if (!FileApi().Exists(Name)) break;
        const std::string Base = BaseOf(Name);
        const std::string Stem = Base.substr(0, Base.size() - FileExtension(Base).size()) + ".";
        std::string Namesake;
        for (const std::string& E : Entries)
            if (E != Base && E.compare(0, Stem.size(), Stem) == 0) Namesake = Lead + E;
        if (Namesake.empty())
            Stale.push_back(Name);
        else
            Kept.emplace_back(Name, Namesake);
    }
    return Stale;
}

std::size_t RemoveStaleTemporaries(const std::string& Output, bool Split) {
    std::vector<std::string> Entries;
    if (!FileApi().FolderEntries(FolderOf(Output), Entries)) return 0;
    const std::string Lead = Output.substr(0, Output.size() - BaseOf(Output).size());
    // Names as the file layer compares them (case-folded on Windows), each after its folder's
    // key: the output's, its stem's before the part number, and its extension.
    const std::string Whole = FileApi().PlaceKey(Output);
    const std::string_view Extension = FileExtension(BaseOf(Output));
    const std::string Stem = FileApi().PlaceKey(Output.substr(0, Output.size() - Extension.size()));
    if (Whole.empty() || Whole.compare(0, Stem.size(), Stem) != 0) return 0;
    const std::string StemDash = Stem + "-", Ext = Whole.substr(Stem.size());
    // Whether Spot is a part's: the stem, "-", a number, the extension.
    auto IsPart = [&](const std::string& Spot) {
        const std::size_t Fixed = StemDash.size() + Ext.size();
        if (Spot.size() <= Fixed || Spot.compare(0, StemDash.size(), StemDash) != 0 ||
            Spot.compare(Spot.size() - Ext.size(), Ext.size(), Ext) != 0)
            return false;
        for (std::size_t I = StemDash.size(); I < Spot.size() - Ext.size(); ++I)
            if (Spot[I] < '0' || Spot[I] > '9') return false;
        return true;
    };
    std::size_t Removed = 0;
    for (const std::string& E : Entries) {
        TTemporaryOrigin Origin;
        if (!ParseTemporaryName(E, Origin) || Origin.Space != ProcessSpace() ||
            Origin.Pid == ProcessId() || ProcessRunning(Origin.Pid))
            continue;
        const std::string Spot = FileApi().PlaceKey(Lead + Origin.Base);
        if (Spot.empty()) continue;
        bool Ours;
        if (Origin.Cut)
            Ours = Split ? StemDash.compare(0, Spot.size(), Spot) == 0 ||
                               Spot.compare(0, StemDash.size(), StemDash) == 0
                         : Whole.compare(0, Spot.size(), Spot) == 0;
        else if (Split)
            Ours = IsPart(Spot);
        else
            Ours = Spot == Whole;
        if (Ours && FileApi().IsPlainFile(Lead + E) && FileApi().Remove(Lead + E) == 0) ++Removed;
    }
    return Removed;
}

} // namespace tracetext
