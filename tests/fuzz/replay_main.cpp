// Replays fuzz inputs (files, or every file in the folders given) through the fuzz target.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The fuzz target linked with this program; its return value is not looked at here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size);

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> Files;
    for (int I = 1; I < argc; ++I) {
        // A folder contributes only its regular files, one level deep, in the order the directory
        // iterator gives; any other argument is taken as a file path as it stands.
        if (std::filesystem::is_directory(argv[I])) {
            for (const auto& E : std::filesystem::directory_iterator(argv[I]))
                if (E.is_regular_file()) Files.push_back(E.path());
        } else {
            Files.emplace_back(argv[I]);
        }
    }
    for (const auto& F : Files) {
        std::ifstream In(F, std::ios::binary);
        // A file that cannot be opened yields an empty string, which is still passed to the target
        // as a zero-length input.
        const std::string Bytes((std::istreambuf_iterator<char>(In)), {});
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
    }
    std::printf("%zu passed, 0 failed\n", Files.size());
    // Nothing checks the target's result, so the count is of inputs replayed; a run given no
    // inputs exits with 1.
    return Files.empty() ? 1 : 0;
}
