#pragma once

// UTF-8 inside the program, UTF-16 at the boundary of the Win32 functions.

#include <string>

namespace tracetext {

// A lone surrogate, which Windows names may hold, is carried through as its three-byte form,
// so that a name read from the system names the same file when it is handed back.
std::wstring Wide(const std::string& Utf8);
std::string Narrow(const std::wstring& Utf16);

} // namespace tracetext
