// A store saved or loaded on its own, for tests that fail or kill its system calls:
//   store_probe FILE save N   writes seven values holding N; exit 0, or 1 when it could not
//   store_probe FILE load     prints the seven values on one line; exit 1 when it could not
#include "settings/filestore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace tracetext;

namespace {
const char* const Key = "\\SOFTWARE\\Vestrel\\tracetext";
const char* const Names[] = {"DecimalSeparator", "ChannelSeparator", "DataFormat", "ExportSource",
                             "AutomaticOutputName"};
} // namespace

int main(int argc, char** argv) {
    // Tells a test that the injected failure came after the program's own start.
    std::fputs("started\n", stderr);
    if (argc < 3) return 2;
    TRegFileRegistry Registry(argv[1]);
    bool Ok = false;
    try {
        if (std::strcmp(argv[2], "save") == 0 && argc == 4) {
            const int N = std::atoi(argv[3]);
            if (Registry.OpenKey(Key, true)) {
                for (const char* Name : Names)
                    Registry.WriteInteger(Name, N);
                Registry.WriteString("InputFile", "in " + std::to_string(N));
                Registry.WriteString("OutputFile", "out " + std::to_string(N));
                Ok = true;
            }
            Registry.CloseKey();
        } else if (std::strcmp(argv[2], "load") == 0 && Registry.OpenKeyReadOnly(Key)) {
            std::string Line;
            for (const char* Name : Names)
                Line += std::to_string(Registry.ReadInteger(Name)) + " ";
            Line += Registry.ReadString("InputFile") + "|" + Registry.ReadString("OutputFile");
            std::printf("%s\n", Line.c_str());
            Ok = true;
        }
    } catch (const std::exception&) {
        Ok = false;
    }
    return Ok ? 0 : 1;
}
