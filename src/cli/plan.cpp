#include "cli/plan.h"

#include "engine/fileapi.h"
#include "engine/filename.h"
#include "strings/strings.h"

namespace tracetext {

std::string PartName(const std::string& Output, std::uint64_t Part) {
    const std::string_view Extension = FileExtension(Output);
    return Output.substr(0, Output.size() - Extension.size()) + "-" + std::to_string(Part) +
           std::string(Extension);
}

namespace {

// A file as the plan compares it: the same file however its name is spelt.
struct TPlace {
    std::string Key;       // of the file itself; empty when it does not exist
    std::string Canonical; // the name with its folder resolved
};

TPlace PlaceOf(const std::string& Name) {
    return {FileApi().Key(Name), FileApi().CanonicalName(Name)};
}

bool SamePlace(const TPlace& A, const TPlace& B) {
    return (!A.Key.empty() && A.Key == B.Key) || A.Canonical == B.Canonical;
}

// What a job writes: standard output, one file, or the parts of a split.
struct TTarget {
    bool Stdout = false;
    bool Split = false;
    TPlace Place;          // one file: that file; a split: the name its parts follow
    std::string Stem, Ext; // a split: the canonical name around the part's number
};

TTarget TargetOf(const std::string& Output, bool Split) {
    TTarget T;
    T.Stdout = Output == "-";
    T.Split = Split && !T.Stdout;
    if (T.Stdout) return T;
    T.Place = PlaceOf(Output);
    const std::string_view Ext = FileExtension(T.Place.Canonical);
    T.Ext = std::string(Ext);
    T.Stem = T.Place.Canonical.substr(0, T.Place.Canonical.size() - Ext.size());
    return T;
}

// Whether the split writes the file called Canonical: its stem, "-", a part number, its extension.
bool IsPartOf(const TTarget& Split, const std::string& Canonical) {
    const std::size_t Fixed = Split.Stem.size() + 1 + Split.Ext.size();
    if (Canonical.size() <= Fixed || Canonical.compare(0, Split.Stem.size(), Split.Stem) != 0 ||
        Canonical[Split.Stem.size()] != '-' ||
        Canonical.compare(Canonical.size() - Split.Ext.size(), Split.Ext.size(), Split.Ext) != 0)
        return false;
    const std::string Number = Canonical.substr(Split.Stem.size() + 1, Canonical.size() - Fixed);
    if (Number[0] == '0') return false;
    for (char C : Number)
        if (C < '0' || C > '9') return false;
    return true;
}

// Whether the target writes the file at Place.
bool Writes(const TTarget& T, const TPlace& Place) {
    if (T.Stdout) return false;
    return T.Split ? IsPartOf(T, Place.Canonical) : SamePlace(T.Place, Place);
}

bool Overlap(const TTarget& A, const TTarget& B) {
    if (A.Stdout || B.Stdout) return A.Stdout && B.Stdout;
    if (A.Split && B.Split) return A.Stem == B.Stem && A.Ext == B.Ext;
    if (A.Split) return Writes(A, B.Place);
    return Writes(B, A.Place);
}

std::string Refuse(const std::string& Output, const std::string& Reason) {
    return FormatMessage(MsgUnableToCreate, Output) + ": " + Reason;
}

} // namespace

std::vector<TJob> MakePlan(const std::vector<std::string>& Inputs,
                           const std::optional<std::string>& Output, bool Split) {
    std::vector<TJob> Jobs;
    std::vector<TPlace> Read;
    for (const std::string& Input : Inputs) {
        TJob Job;
        Job.Input = Input;
        Job.Output = Output         ? *Output
                     : Input == "-" ? std::string("-")
                                    : ChangeFileExtension(Input, ".txt");
        Jobs.push_back(Job);
        Read.push_back(Input == "-" ? TPlace{FileApi().KeyOf(StandardInput), "-"} : PlaceOf(Input));
    }
    const std::string StdoutKey = FileApi().KeyOf(StandardOutput);
    std::vector<TTarget> Targets;
    for (const TJob& Job : Jobs)
        Targets.push_back(TargetOf(Job.Output, Split));

    bool StdinTaken = false;
    for (std::size_t J = 0; J < Jobs.size(); ++J) {
        TJob& Job = Jobs[J];
        const TTarget& Target = Targets[J];
        const std::string Shown = Target.Split ? PartName(Job.Output, 1) : Job.Output;
        if (Job.FromStdin()) {
            if (StdinTaken) {
                Job.Refusal = Refuse(Shown, "standard input is read by an earlier job");
                continue;
            }
            StdinTaken = true;
        }
        for (std::size_t I = 0; I < Jobs.size() && Job.Refusal.empty(); ++I) {
            if (Target.Stdout) {
                // Writing to the file being read would read the output back without end.
                if (!StdoutKey.empty() && StdoutKey == Read[I].Key)
                    Job.Refusal = Refuse(Shown, "standard output is the input " + Jobs[I].Input);
            } else if (Writes(Target, Read[I])) {
                Job.Refusal = Refuse(Shown, "it is the input " + Jobs[I].Input);
            }
        }
        for (std::size_t E = 0; E < J && Job.Refusal.empty(); ++E)
            if (Jobs[E].Refusal.empty() && Overlap(Target, Targets[E]))
                Job.Refusal = Refuse(Shown, "it is the output of " + Jobs[E].Input + " too");
    }
    return Jobs;
}

} // namespace tracetext
