#include "cli/cli.h"

#ifdef _WIN32
#include "unicode/utf16.h"

#include <string>
#include <vector>

// The arguments in UTF-8, as the converter takes every name.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> Arguments(static_cast<std::size_t>(argc));
    for (int I = 0; I < argc; ++I)
        Arguments[static_cast<std::size_t>(I)] = tracetext::Narrow(argv[I]);
    std::vector<char*> Pointers;
    for (std::string& A : Arguments)
        Pointers.push_back(A.data());
    Pointers.push_back(nullptr);
    return tracetext::CliMain(argc, Pointers.data());
}
#else
int main(int argc, char** argv) {
    return tracetext::CliMain(argc, argv);
}
#endif
