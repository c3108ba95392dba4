/*
 * Program entry: on Windows the wide arguments are converted to UTF-8, with their wildcards
 * expanded, before CliMain runs; elsewhere argv goes straight through.
 */
#include "cli/cli.h"

#ifdef _WIN32
#include "cli/wildcards.h"
#include "textcode/utf16.h"

#include <string>
#include <vector>

// The arguments in UTF-8, as the converter takes every name, with their wildcards expanded.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> Arguments{tracetext::Narrow(argv[0])};
    for (const std::wstring& A :
         tracetext::ExpandArguments(std::vector<std::wstring>(argv + 1, argv + argc)))
        Arguments.push_back(tracetext::Narrow(A));
    // Pointers point into Arguments, which must outlive CliMain; the final null mirrors
    // argv[argc].
    std::vector<char*> Pointers;
    for (std::string& A : Arguments)
        Pointers.push_back(A.data());
    Pointers.push_back(nullptr);
    return tracetext::CliMain(static_cast<int>(Arguments.size()), Pointers.data());
}
#else
int main(int argc, char** argv) {
    return tracetext::CliMain(argc, argv);
}
#endif
