// The library's speed on one recording, through its C interface as a program meets it: opening
// (against reading the file in 64 KiB blocks), slices at random places, all millivolts in
// chunks, and envelopes. Prints one line a figure; the converter's own npy time is measured by
// bench/run.sh beside it.
//   library_bench RECORDING
#include "tracetext.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Check(tt_status S) {
    if (S == TT_OK) return;
    std::fprintf(stderr, "library_bench: %s\n", tt_last_error());
    std::exit(1);
}

double ReadBlocks(const char* Name) {
    const double Start = Now();
    const int Fd = ::open(Name, O_RDONLY);
    static char Block[65536];
    while (::read(Fd, Block, sizeof Block) > 0) {
    }
    ::close(Fd);
    return Now() - Start;
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: library_bench RECORDING\n");
        return 2;
    }
    const char* Name = argv[1];
    std::vector<double> Ratios;
    tt_recording* R = nullptr;
    // The first open of a recording: no cache.
    Check(tt_set_cache("", 0));
    for (int Run = 0; Run < 3; ++Run) {
        const double Read = ReadBlocks(Name);
        const double Start = Now();
        Check(tt_open(Name, nullptr, nullptr, &R));
        const double Open = Now() - Start;
        Ratios.push_back(Open / Read);
        if (Run < 2) Check(tt_close(R));
    }
    std::uint64_t N = 0;
    Check(tt_sample_count(R, &N));
    std::printf("open: %.2fx reading the file in 64 KiB blocks\n", Median(Ratios));
    // A second open, its index from a cache of its own (a recording changed in the last two
    // seconds is not cached: the caller gives an older one).
    char Cache[] = "/tmp/tracetext-library-bench-XXXXXX";
    if (::mkdtemp(Cache) != nullptr) {
        Check(tt_set_cache(Cache, 0));
        tt_recording* First = nullptr;
        Check(tt_open(Name, nullptr, nullptr, &First));
        Check(tt_close(First));
        std::vector<double> Again;
        for (int Run = 0; Run < 5; ++Run) {
            const double Start = Now();
            Check(tt_open(Name, nullptr, nullptr, &First));
            Again.push_back(Now() - Start);
            Check(tt_close(First));
        }
        std::printf("a second open, from the cache: %.1f ms (median)\n", 1000 * Median(Again));
        std::system((std::string("rm -rf ") + Cache).c_str());
    }

    std::mt19937_64 Random(1);
    std::vector<double> Mv(2000);
    std::vector<double> Slices;
    for (int I = 0; I < 200; ++I) {
        const std::uint64_t From = N > 1000 ? Random() % (N - 1000) : 0;
        const double Start = Now();
        Check(tt_read_millivolts(R, From, std::min<std::uint64_t>(1000, N), TT_CHANNEL_BOTH,
                                 Mv.data(), Mv.size()));
        Slices.push_back(Now() - Start);
    }
    std::printf("1000 millivolts of both channels at a random place: %.3f ms (median)\n",
                1000 * Median(Slices));

    const std::uint64_t Chunk = 1 << 20;
    std::vector<double> All(2 * Chunk);
    double Start = Now();
    for (std::uint64_t From = 0; From < N; From += Chunk) {
        const std::uint64_t Count = std::min(Chunk, N - From);
        Check(tt_read_millivolts(R, From, Count, TT_CHANNEL_BOTH, All.data(), All.size()));
    }
    std::printf("all millivolts in chunks of 1 M samples: %.3f s\n", Now() - Start);

    std::vector<double> Min(4000), Max(4000);
    for (const auto& [Name2, From, Count] :
         {std::tuple<const char*, std::uint64_t, std::uint64_t>{"whole", 0, N},
          {"1 % window", N / 2, N / 100}}) {
        std::vector<double> Times;
        for (int I = 0; I < 5; ++I) {
            Start = Now();
            Check(tt_envelope(R, From, Count, 2000, TT_CHANNEL_BOTH, TT_UNIT_MILLIVOLTS, Min.data(),
                              Max.data(), Min.size()));
            Times.push_back(Now() - Start);
        }
        std::printf("envelope of the %s at 2000 columns: %.1f ms (median)\n", Name2,
                    1000 * Median(Times));
    }
    Check(tt_close(R));
    return 0;
}
