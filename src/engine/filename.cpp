/*
 * Finds a name's extension by its last "." or path delimiter and replaces it; "a.b/c" has none, so
 * NewExtension is appended.
 */
#include "engine/filename.h"

namespace tracetext {

std::string_view FileExtension(std::string_view Name) {
    const auto At = Name.find_last_of(".\\:/");
    if (At == std::string_view::npos || Name[At] != '.') return {};
    return Name.substr(At);
}

std::string ChangeFileExtension(std::string_view Name, std::string_view NewExtension) {
    std::string Result(Name.substr(0, Name.size() - FileExtension(Name).size()));
    Result += NewExtension;
    return Result;
}

} // namespace tracetext
