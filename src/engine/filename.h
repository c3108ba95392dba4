#pragma once

#include <string>
#include <string_view>

namespace tracetext {

// The extension of a file name: from its last "." to the end, when no path delimiter
// ("\", ":" or "/") follows that "."; empty otherwise. Works on UTF-8 names, whose
// multi-byte characters never contain these ASCII bytes.
std::string_view FileExtension(std::string_view Name);

// Name with its extension, if any, replaced by NewExtension.
std::string ChangeFileExtension(std::string_view Name, std::string_view NewExtension);

} // namespace tracetext
