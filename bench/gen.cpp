// Writes a roll mode data file for demonstrations and benchmarks:
//   tracetext-gen [--records] [--seed=N] BYTES OUTPUT
// Data words are pseudo-random; --records mixes in control records of every kind.
#include "rollgen.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    bool Records = false;
    std::uint64_t Seed = 1;
    std::vector<const char*> Args;
    for (int I = 1; I < argc; ++I) {
        if (std::strcmp(argv[I], "--records") == 0)
            Records = true;
        else if (std::strncmp(argv[I], "--seed=", 7) == 0)
            Seed = std::strtoull(argv[I] + 7, nullptr, 10) | 1;
        else
            Args.push_back(argv[I]);
    }
    if (Args.size() != 2) {
        std::fprintf(stderr, "usage: tracetext-gen [--records] [--seed=N] BYTES OUTPUT\n");
        return 2;
    }
    const std::uint64_t Bytes = std::strtoull(Args[0], nullptr, 10);
    std::FILE* F = std::fopen(Args[1], "wb");
    if (F == nullptr) {
        std::perror(Args[1]);
        return 1;
    }
    rollgen::TRollGenerator Generator(Records, Seed);
    std::vector<std::uint8_t> Chunk;
    std::uint64_t Written = 0;
    while (Written < Bytes) {
        Chunk.clear();
        Generator.Append(Chunk, std::size_t{1} << 16);
        std::size_t N = static_cast<std::size_t>(Bytes - Written < Chunk.size() ? Bytes - Written
                                                                                : Chunk.size());
        if (std::fwrite(Chunk.data(), 1, N, F) != N) {
            std::perror(Args[1]);
            return 1;
        }
        Written += N;
    }
    if (std::fclose(F) != 0) {
        std::perror(Args[1]);
        return 1;
    }
    return 0;
}
