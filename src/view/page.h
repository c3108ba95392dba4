#pragma once

#include <cstddef>
#include <string_view>

namespace tracetext::view {

// A file of the page, built into the program from src/view/page.
struct TPageFile {
    std::string_view Name;
    const char* Type;
    const unsigned char* Bytes;
    std::size_t Size;
};

// The page's file of that name ("index.html", "view.js", ...), or null.
const TPageFile* FindPageFile(std::string_view Name);

} // namespace tracetext::view
