#pragma once

// The Windows command line as its programs take it: the C runtime's wildcards and "/?".

#include <string>
#include <vector>

namespace tracetext {

// The arguments after the program's name, with "/?" as "--help" and each argument whose last
// component holds '*' or '?' replaced by the names it matches (its folder as written, then the
// name), sorted by name without regard to case; a pattern that matches nothing stays as it is.
// After "--" only the wildcards are expanded.
std::vector<std::wstring> ExpandArguments(const std::vector<std::wstring>& Arguments);

} // namespace tracetext
