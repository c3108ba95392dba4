#include "cli/pending.h"

#include "cli/partnames.h"
#include "cli/plan.h"
#include "cli/system.h"
#include "cli/temporaries.h"
#include "engine/filename.h"
#include "errors/errors.h"
#include "files/fileapi.h"

#include <algorithm>
#include <cerrno>
#include <set>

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

std::vector<std::pair<std::string, int>>
TPendingOutput::Commit(const std::vector<std::string>& Remove) {
    // A set is replaced whole or not at all: a file it would replace or remove that cannot go
    // now (held open on Windows) stops it before its first rename.
    std::vector<std::string> Going;
    for (const auto& File : FFiles)
        Going.push_back(File.second);
    Going.insert(Going.end(), Remove.begin(), Remove.end());
    for (const std::string& Name : Going)
        if (FileApi().CheckReplaceable(Name) != 0) {
            const int Error = errno;
            FFailed = Name;
            Discard();
            throw EInOutError(Error != 0 ? Error : EIO);
        }
    std::vector<std::pair<std::string, int>> Unremoved;
    std::size_t Done = 0;
    const int Result = TTemporaries::Commit(FFiles, Done, Remove, &Unremoved);
    const int Error = errno;
    if (Result < 0) FFailed = FFiles[Done].second;
    // The one whose rename failed is gone too.
    const std::size_t Gone = Result < 0 ? Done + 1 : Done;
    FFiles.erase(FFiles.begin(), FFiles.begin() + static_cast<std::ptrdiff_t>(Gone));
    if (Result < 0) {
        Discard();
        throw EInOutError(Error != 0 ? Error : EIO);
    }
    return Unremoved;
}

void TPendingOutput::Discard() {
    for (const auto& File : FFiles)
        TTemporaries::Discard(File.first);
    FFiles.clear();
}

namespace {

// A file beside Name of its name and another extension (rec-2.rmd for rec-2.txt), whose output
// Name may be; empty when there is none.
std::string NamesakeOf(const std::string& Name, const std::string& Lead,
                       const std::vector<std::string>& Entries) {
    const std::string Base = BaseOf(Name);
    const std::string Stem = Base.substr(0, Base.size() - FileExtension(Base).size()) + ".";
    std::string Namesake;
    for (const std::string& E : Entries)
        if (E != Base && E.compare(0, Stem.size(), Stem) == 0) Namesake = Lead + E;
    return Namesake;
}

} // namespace

std::vector<TStaleRun> StaleParts(const std::string& Output, unsigned Width, std::uint64_t Written,
                                  std::vector<std::pair<std::string, std::string>>& Kept) {
    std::vector<TStaleRun> Runs;
    std::vector<std::string> Entries;
    FileApi().FolderEntries(FolderOf(Output), Entries);
    const std::string Lead = Output.substr(0, Output.size() - BaseOf(Output).size());
    // Widths meet where a number has as many digits as both: listed once.
    std::set<std::string> Listed;
    for (unsigned W = 1; W <= TPartNames::MostWidth; ++W) {
        const TPartNames Names(Output, W);
        TStaleRun Run;
        Run.OtherWidth = W != Width;
        for (std::uint64_t Part = Run.OtherWidth ? 1 : Written + 1;; ++Part) {
            // From here to Written the names are the new split's own.
            if (Part <= Written && TPartNames::WidthFor(Part) >= std::max(W, Width)) {
                Part = Written;
                continue;
            }
            const std::string Name = Names.Name(Part);
            if (!FileApi().Exists(Name)) break;
            if (!Listed.insert(Name).second) continue;
            const std::string Namesake = NamesakeOf(Name, Lead, Entries);
            if (Namesake.empty())
                Run.Parts.push_back(Name);
            else
                Kept.emplace_back(Name, Namesake);
        }
        if (!Run.Parts.empty()) Runs.push_back(std::move(Run));
    }
    return Runs;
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
    const std::string StemDash = Stem + "-";
    const TPartNames Parts(Stem, Whole.substr(Stem.size()));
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
            Ours = Parts.Number(Spot).has_value();
        else
            Ours = Spot == Whole;
        if (Ours && FileApi().IsPlainFile(Lead + E) && FileApi().Remove(Lead + E) == 0) ++Removed;
    }
    return Removed;
}

} // namespace tracetext
