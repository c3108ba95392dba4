// Writes a roll mode data file for demonstrations and benchmarks:
//   tracetext-gen [--records | --ranges=WORDS] [--seed=N] BYTES OUTPUT
// Data words are pseudo-random; --records mixes in control records of every kind, --ranges
// switches a channel's scale or offset among a few fixed values after every WORDS words.
#include "rollgen.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: tracetext-gen [--records | --ranges=WORDS] [--seed=N] BYTES OUTPUT\n"
                 "BYTES and N are whole numbers, 0 or more; WORDS is 1 or more.\n");
    return 2;
}

// A whole non-negative number and nothing else: no sign, no spaces, no suffix, no overflow.
bool ParseWhole(const char* Text, std::uint64_t& Value) {
    if (*Text < '0' || *Text > '9') return false;
    errno = 0;
    char* End = nullptr;
    Value = std::strtoull(Text, &End, 10);
    return *End == '\0' && errno == 0;
}

} // namespace

int main(int argc, char** argv) {
    bool Records = false;
    std::uint64_t Seed = 1;
    std::uint64_t RangeWords = 0;
    std::vector<const char*> Args;
    for (int I = 1; I < argc; ++I) {
        if (std::strcmp(argv[I], "--records") == 0) {
            Records = true;
        } else if (std::strncmp(argv[I], "--seed=", 7) == 0) {
            if (!ParseWhole(argv[I] + 7, Seed)) return Usage();
            Seed |= 1;
        } else if (std::strncmp(argv[I], "--ranges=", 9) == 0) {
            if (!ParseWhole(argv[I] + 9, RangeWords) || RangeWords == 0 || RangeWords > UINT32_MAX)
                return Usage();
        } else {
            Args.push_back(argv[I]);
        }
    }
    std::uint64_t Bytes = 0;
    if (Args.size() != 2 || !ParseWhole(Args[0], Bytes) || (Records && RangeWords != 0))
        return Usage();
    std::FILE* F = std::fopen(Args[1], "wb");
    if (F == nullptr) {
        std::perror(Args[1]);
        return 1;
    }
    rollgen::TRollGenerator Generator =
        RangeWords != 0
            ? rollgen::TRollGenerator::Ranges(static_cast<std::uint32_t>(RangeWords), Seed)
            : rollgen::TRollGenerator(Records, Seed);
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
