#include "cli/plan.h"

#include "cli/partnames.h"

#include "engine/filename.h"
#include "files/fileapi.h"
#include "strings/strings.h"

namespace tracetext {

namespace {

// Whether two names stand for one place, as the file layer compares names.
bool SameSpot(const std::string& A, const std::string& B) {
    const std::string Spot = FileApi().PlaceKey(A);
    return !Spot.empty() && Spot == FileApi().PlaceKey(B);
}

} // namespace

std::string PartName(const std::string& Output, std::uint64_t Part) {
    return TPartNames(Output).Name(Part);
}

bool IsStandardInputName(const std::string& Input) {
    return Input == "-" || Input == "/dev/stdin" || Input == "/dev/fd/0" ||
           Input == "/proc/self/fd/0";
}

namespace {

// Whether Name is one of the system's names for the file descriptor Fd, or the same file.
bool NamesDescriptor(const std::string& Name, int Fd) {
    const std::string Number = std::to_string(Fd);
    if (Name == "/dev/fd/" + Number || Name == "/proc/self/fd/" + Number) return true;
    const std::string Key = FileApi().KeyOf(Fd);
    return !Key.empty() && Key == FileApi().Key(Name);
}

} // namespace

namespace {

bool IsStandardErrorSystemName(const std::string& Name) {
    return Name == "/dev/stderr" || Name == "/dev/fd/2" || Name == "/proc/self/fd/2";
}

} // namespace

bool IsStandardOutputSystemName(const std::string& Output) {
    return Output == "/dev/stdout" || Output == "/dev/fd/1" || Output == "/proc/self/fd/1";
}

bool IsStandardOutputName(const std::string& Output) {
    // Standard error's own names stay its own even where it is the file standard output is.
    return Output == "-" || IsStandardOutputSystemName(Output) ||
           (!IsStandardErrorSystemName(Output) && NamesDescriptor(Output, StandardOutput));
}

bool IsStandardErrorName(const std::string& Output) {
    // A terminal or /dev/null shared with the messages takes the lines as it takes them; only a
    // file would lose what was written to it.
    return IsStandardErrorSystemName(Output) ||
           (NamesDescriptor(Output, StandardError) && FileApi().IsPlainFile(Output));
}

namespace {

// Whether opening Input reads what standard input reads: one of its names, or a name of the
// pipe or device it is. A regular file with data can be read twice, each reading on its own.
bool ReadsStandardInput(const std::string& Input) {
    if (IsStandardInputName(Input)) return true;
    const std::string Key = FileApi().Key(Input);
    return !Key.empty() && Key == FileApi().KeyOf(StandardInput) &&
           FileApi().Size(StandardInput) == 0;
}

} // namespace

std::vector<std::string> ExistingParts(const std::string& Output) {
    std::vector<std::string> Parts, Entries;
    const std::string Lead = Output.substr(0, Output.size() - BaseOf(Output).size());
    const TPartNames Names(BaseOf(Output));
    if (!FileApi().FolderEntries(FolderOf(Output), Entries)) return Parts;
    const std::string_view Extension = FileExtension(Output);
    const std::string Stem = Output.substr(0, Output.size() - Extension.size());
    for (const std::string& E : Entries) {
        // The entry as the file layer spells it may differ in case from the part's own name.
        const std::size_t Fixed = BaseOf(Stem).size() + 1 + Extension.size();
        if (E.size() <= Fixed) continue;
        const std::string Digits = E.substr(BaseOf(Stem).size() + 1, E.size() - Fixed);
        const std::string Part = Stem + "-" + Digits + std::string(Extension), Name = Lead + E;
        if (!Names.Number(BaseOf(Part))) continue;
        if (Name == Part || SameSpot(Name, Part)) Parts.push_back(Name);
    }
    return Parts;
}

namespace {

// A file as the plan compares it: the same file however its name is spelt, links followed.
struct TPlace {
    std::string Key;  // of the file itself; empty when nothing is there
    std::string Spot; // of its folder and last component; empty when the folder is not there
};

TPlace PlaceOf(const std::string& Name) {
    return {FileApi().Key(Name),
            FileApi().PlaceKey(FinalTarget(Name, TEndlessLinks::GiveLastReached))};
}

bool SamePlace(const TPlace& A, const TPlace& B) {
    return (!A.Key.empty() && A.Key == B.Key) || (!A.Spot.empty() && A.Spot == B.Spot);
}

// What a job writes: standard output, one file, or the parts of a split.
struct TTarget {
    bool Stdout = false;
    bool Split = false;
    TPlace Place;                   // one file: that file
    std::string Stem, Ext;          // a split: the spots of its parts around their numbers
    std::vector<std::string> Names; // a split: the parts there are now,
    std::vector<TPlace> Parts;      // and the files they are
};

TTarget TargetOf(const std::string& Output, bool Split) {
    TTarget T;
    T.Stdout = Output == "-";
    T.Split = Split && !T.Stdout;
    if (T.Stdout) return T;
    if (!T.Split) {
        T.Place = PlaceOf(Output);
        return T;
    }
    // The parts are named after the output as it is spelt, never after what a link names.
    const std::string_view Extension = FileExtension(Output);
    T.Stem = FileApi().PlaceKey(Output.substr(0, Output.size() - Extension.size()));
    const std::string Whole = FileApi().PlaceKey(Output);
    if (T.Stem.empty() || Whole.compare(0, T.Stem.size(), T.Stem) != 0) T.Stem.clear();
    T.Ext = T.Stem.empty() ? std::string() : Whole.substr(T.Stem.size());
    for (const std::string& Part : ExistingParts(Output)) {
        T.Names.push_back(Part);
        T.Parts.push_back(PlaceOf(Part));
    }
    return T;
}

// Whether Spot is where the split puts one of its parts, at any width.
bool IsPartSpot(const TTarget& Split, const std::string& Spot) {
    return !Split.Stem.empty() && TPartNames(Split.Stem, Split.Ext).Number(Spot).has_value();
}

// Whether the target writes the file at Place; Name receives the name it writes it by.
bool Writes(const TTarget& T, const TPlace& Place, const std::string& Output, std::string& Name) {
    if (T.Stdout) return false;
    if (!T.Split) {
        Name = Output;
        return SamePlace(T.Place, Place);
    }
    for (std::size_t P = 0; P < T.Parts.size(); ++P)
        if (SamePlace(T.Parts[P], Place)) {
            Name = T.Names[P];
            return true;
        }
    Name = PartName(Output, 1);
    return IsPartSpot(T, Place.Spot);
}

// Whether two jobs' files meet; Name receives the first job's name for the file.
bool Overlap(const TTarget& A, const std::string& OutputA, const TTarget& B,
             const std::string& OutputB, std::string& Name) {
    std::string Ignored;
    if (A.Stdout || B.Stdout) return false; // standard output has a rule of its own
    if (!B.Split) return Writes(A, B.Place, OutputA, Name);
    if (!A.Split) {
        Name = OutputA;
        return Writes(B, A.Place, OutputB, Ignored);
    }
    Name = PartName(OutputA, 1);
    if (!A.Stem.empty() && A.Stem == B.Stem && A.Ext == B.Ext) return true;
    for (const TPlace& P : B.Parts)
        if (Writes(A, P, OutputA, Name)) return true;
    for (std::size_t P = 0; P < A.Parts.size(); ++P)
        if (Writes(B, A.Parts[P], OutputB, Ignored)) {
            Name = A.Names[P];
            return true;
        }
    return false;
}

std::string Refuse(const std::string& Output, const std::string& Reason) {
    return FormatMessage(MsgUnableToCreate, Output) + ": " + Reason;
}

// Why a split's own parts would meet: two that are one file, or one that is a link to another
// part's place; empty when they do not.
std::string PartsMeet(const TTarget& T) {
    for (std::size_t P = 0; P < T.Parts.size(); ++P) {
        for (std::size_t Q = 0; Q < P; ++Q)
            if (SamePlace(T.Parts[P], T.Parts[Q]))
                return Refuse(T.Names[P], "it is " + T.Names[Q] + " too");
        if (FinalTarget(T.Names[P], TEndlessLinks::GiveLastReached) != T.Names[P] &&
            IsPartSpot(T, T.Parts[P].Spot))
            return Refuse(T.Names[P], "it is a link to another part of the same split");
    }
    return {};
}

// The name Base in the folder Folder.
std::string InFolder(const std::string& Folder, const std::string& Base) {
#ifdef _WIN32
    const bool Ends = Folder.back() == '\\' || Folder.back() == '/' || Folder.back() == ':';
#else
    const bool Ends = Folder.back() == '/';
#endif
    return Ends ? Folder + Base : Folder + "/" + Base;
}

} // namespace

std::vector<TJob> MakePlan(const std::vector<std::string>& Inputs,
                           const std::optional<std::string>& Output, bool Split,
                           const std::string& Extension, const std::string& Folder) {
    std::vector<TJob> Jobs;
    std::vector<TPlace> Read;
    for (const std::string& Input : Inputs) {
        TJob Job;
        Job.Input = Input;
        Job.Output = Output         ? *Output
                     : Input == "-" ? std::string("-")
                     : Folder.empty()
                         ? ChangeFileExtension(Input, Extension)
                         : InFolder(Folder, ChangeFileExtension(BaseOf(Input), Extension));
        Jobs.push_back(Job);
        Read.push_back(Input == "-" ? TPlace{FileApi().KeyOf(StandardInput), {}} : PlaceOf(Input));
    }
    const TPlace StandardOutputPlace{FileApi().KeyOf(StandardOutput), {}};
    std::vector<TTarget> Targets;
    for (const TJob& Job : Jobs)
        Targets.push_back(TargetOf(Job.Output, Split));

    bool StdinTaken = false;
    for (std::size_t J = 0; J < Jobs.size(); ++J) {
        TJob& Job = Jobs[J];
        const TTarget& Target = Targets[J];
        const std::string Shown = Target.Split ? PartName(Job.Output, 1) : Job.Output;
        if (ReadsStandardInput(Job.Input)) {
            if (StdinTaken) {
                Job.Refusal = Refuse(Shown, "standard input is read by an earlier job");
                continue;
            }
            StdinTaken = true;
        }
        if (Target.Split) Job.Refusal = PartsMeet(Target);
        std::string Name;
        for (std::size_t I = 0; I < Jobs.size() && Job.Refusal.empty(); ++I) {
            if (Target.Stdout) {
                // Writing to the file being read would read the output back without end.
                if (SamePlace(StandardOutputPlace, Read[I]))
                    Job.Refusal = Refuse(Shown, "standard output is the input " + Jobs[I].Input);
                // Another job's output would take the place of these lines, or they of its.
                else if (I != J && Writes(Targets[I], StandardOutputPlace, Jobs[I].Output, Name))
                    Job.Refusal =
                        Refuse(Shown, "standard output is the output of " + Jobs[I].Input);
            } else if (Writes(Target, Read[I], Job.Output, Name)) {
                Job.Refusal = Refuse(Name, "it is the input " + Jobs[I].Input);
            }
        }
        for (std::size_t E = 0; E < J && Job.Refusal.empty(); ++E)
            if (Jobs[E].Refusal.empty() &&
                Overlap(Target, Job.Output, Targets[E], Jobs[E].Output, Name))
                Job.Refusal = Refuse(Name, "it is the output of " + Jobs[E].Input + " too");
    }
    return Jobs;
}

} // namespace tracetext
