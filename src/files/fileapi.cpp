#include "files/fileapi.h"

#include <cerrno>

namespace tracetext {

namespace {
TSystemFileApi SystemApi;
TFileApi* CurrentApi = &SystemApi;

int NotHere() {
    errno = ENOSYS;
    return -1;
}
} // namespace

TFileApi& FileApi() {
    return *CurrentApi;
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

std::optional<std::string> TFileApi::ReadWhole(const std::string&) {
    NotHere();
    return std::nullopt;
}
bool TFileApi::CanReadWrite(const std::string&) {
    return NotHere() == 0;
}
bool TFileApi::CanWriteFolder(const std::string&) {
    return NotHere() == 0;
}
bool TFileApi::IsFolder(const std::string&) {
    return NotHere() == 0;
}
int TFileApi::MakeFolder(const std::string&) {
    return NotHere();
}
int TFileApi::ModeOf(const std::string&) {
    return NotHere();
}
int TFileApi::SetMode(int, int) {
    return NotHere();
}
int TFileApi::OpenFolder(const std::string&) {
    return NotHere();
}
int TFileApi::Lock(int, bool, bool) {
    return NotHere();
}
int TFileApi::Sync(int) {
    return NotHere();
}

} // namespace tracetext
