// Fuzz target over arbitrary bytes as the settings file, through the real store the way the
// window uses it: load the seven values, save them back, and load them again.
#include "settings/filestore.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace tracetext;

namespace {

const char* const Key = "\\SOFTWARE\\Vestrel\\tracetext";
const char* const Integers[] = {"DecimalSeparator", "ChannelSeparator", "DataFormat",
                                "ExportSource", "AutomaticOutputName"};
const char* const Texts[] = {"InputFile", "OutputFile"};

[[noreturn]] void Finding(const char* What) {
    std::fprintf(stderr, "finding: %s\n", What);
    std::abort();
}

struct TValues {
    std::int32_t Integer[5] = {1, 0, 1, 2, 1};
    std::string Text[2];
    bool operator==(const TValues&) const = default;
};

// Loads like the window: stops at the first value that cannot be read. True when all were.
bool Load(const std::string& Store, TValues& Values) {
    TRegFileRegistry Registry(Store);
    bool Complete = false;
    try {
        if (Registry.OpenKeyReadOnly(Key)) {
            for (int I = 0; I < 5; ++I)
                Values.Integer[I] = Registry.ReadInteger(Integers[I]);
            for (int I = 0; I < 2; ++I)
                Values.Text[I] = Registry.ReadString(Texts[I]);
            Complete = true;
        }
    } catch (const ERegistryException&) {
        // What the store raises for a value it cannot read.
    } catch (...) {
        Finding("a load raised something else than a registry error");
    }
    try {
        Registry.CloseKey();
    } catch (...) {
        Finding("releasing a key opened for reading raised");
    }
    return Complete;
}

void Save(const std::string& Store, const TValues& Values) {
    TRegFileRegistry Registry(Store);
    try {
        if (!Registry.OpenKey(Key, true)) Finding("the store could not be opened for writing");
        for (int I = 0; I < 5; ++I)
            Registry.WriteInteger(Integers[I], Values.Integer[I]);
        for (int I = 0; I < 2; ++I)
            Registry.WriteString(Texts[I], Values.Text[I]);
        Registry.CloseKey();
    } catch (...) {
        Finding("a save raised");
    }
}

// The store of this process, in memory where the system has one, since every input is saved
// with a flush. It is removed after each input: a fuzzer ends without running destructors.
std::string StoreName() {
    std::string Name = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return Name + "/tracetext-store-fuzz-" + std::to_string(::getpid()) + ".reg";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    static const std::string Store = StoreName();
    {
        std::ofstream Out(Store, std::ios::binary | std::ios::trunc);
        Out.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
        if (!Out) Finding("the input could not be written");
    }
    TValues Loaded;
    Load(Store, Loaded);
    Save(Store, Loaded);
    TValues Again;
    if (!Load(Store, Again)) Finding("a saved store did not load");
    if (!(Again == Loaded)) Finding("the values loaded back differ from those saved");
    // A second save of the same values changes no byte.
    const std::string First = [&] {
        std::ifstream In(Store, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(In)), {});
    }();
    Save(Store, Again);
    std::ifstream In(Store, std::ios::binary);
    if (std::string((std::istreambuf_iterator<char>(In)), {}) != First)
        Finding("saving the same values again changed the file");
    ::unlink(Store.c_str());
    return 0;
}
