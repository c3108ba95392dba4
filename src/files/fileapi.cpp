#include "files/fileapi.h"

namespace tracetext {

namespace {
TSystemFileApi SystemApi;
TFileApi* CurrentApi = &SystemApi;
} // namespace

TFileApi& FileApi() {
    return *CurrentApi;
}

TSystemFileApi& SystemFileApi() {
    return SystemApi;
}

TFileApi* SetFileApi(TFileApi* Api) {
    TFileApi* Old = CurrentApi;
    CurrentApi = Api != nullptr ? Api : &SystemApi;
    return Old;
}

std::string FinalTarget(const std::string& Name, TEndlessLinks Endless) {
    constexpr int MostLinks = 40; // as many as Linux follows before it gives up with ELOOP
    std::string Resolved = Name;
    for (int Depth = 0; Depth < MostLinks; ++Depth) {
        std::string Target = FileApi().LinkTarget(Resolved);
        if (Target.empty()) return Resolved;
        Resolved = std::move(Target);
    }
    if (Endless == TEndlessLinks::GiveLastReached) return Resolved;
    // The last link's target is opened as it is, unless it is a link too.
    return FileApi().LinkTarget(Resolved).empty() ? Resolved : Name;
}

} // namespace tracetext
