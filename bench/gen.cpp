// Writes a roll mode data file for demonstrations and benchmarks:
//   tracetext-gen [--records] [--seed=N] BYTES OUTPUT
// Data words are pseudo-random; --records mixes in control records of every kind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct TRandom {
    std::uint64_t State;
    std::uint32_t Next() {
        State ^= State << 13;
        State ^= State >> 7;
        State ^= State << 17;
        return static_cast<std::uint32_t>(State >> 16);
    }
};

void Put(std::vector<std::uint8_t>& Out, std::uint32_t Word) {
    Out.push_back(static_cast<std::uint8_t>(Word & 0xFF));
    Out.push_back(static_cast<std::uint8_t>((Word >> 8) & 0xFF));
}

// One control record, chosen among every kind the decoder knows and some it skips.
void PutRecord(std::vector<std::uint8_t>& Out, TRandom& R) {
    const std::uint32_t Kind = R.Next() % 6;
    Put(Out, (R.Next() & 1) != 0 ? 0xFF00 : 0x0000);
    switch (Kind) {
    case 0:
    case 1: // an offset for channel A or B near the middle of the sample range
        Put(Out, 6);
        Put(Out, Kind == 0 ? 2 : 3);
        Put(Out, R.Next());
        Put(Out, static_cast<std::uint16_t>(static_cast<std::int16_t>(R.Next() % 64) + 96));
        Put(Out, R.Next());
        break;
    case 2:
    case 3: // a scale for channel A or B, any 32-bit value
        Put(Out, 5);
        Put(Out, Kind == 2 ? 11 : 12);
        Put(Out, R.Next());
        Put(Out, R.Next() % 4 == 0 ? R.Next() : R.Next() % 4);
        break;
    default: { // a record of another type, skipped by its length
        const std::uint32_t L = R.Next() % 9;
        Put(Out, L);
        Put(Out, 20 + R.Next() % 100);
        for (std::uint32_t I = 3; I < L; ++I)
            Put(Out, R.Next());
        break;
    }
    }
}

} // namespace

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
    TRandom R{Seed * 0x9E3779B97F4A7C15ULL};
    std::vector<std::uint8_t> Chunk;
    std::uint64_t Written = 0;
    while (Written < Bytes) {
        Chunk.clear();
        while (Chunk.size() < (1u << 16)) {
            if (Records && R.Next() % 64 == 0)
                PutRecord(Chunk, R);
            else
                Put(Chunk, (R.Next() & 0xFF00) | (1 + R.Next() % 255));
        }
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
