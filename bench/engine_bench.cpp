// Per-word cost of decoding and line writing, with the file layer replaced by memory.
#include "engine/decoder.h"
#include "engine/fileapi.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tracetext;

namespace {

// Serves one input from memory and swallows every write.
class TMemoryFileApi : public TFileApi {
public:
    std::vector<std::uint8_t> Input;
    std::size_t At = 0;
    std::size_t Written = 0;

    int OpenRead(const std::string&) override {
        At = 0;
        return 3;
    }
    long long Read(int, void* Buffer, std::size_t Count) override {
        std::size_t N = std::min(Count, Input.size() - At);
        std::memcpy(Buffer, Input.data() + At, N);
        At += N;
        return static_cast<long long>(N);
    }
    long long Size(int) override { return static_cast<long long>(Input.size()); }
    long long Position(int) override { return static_cast<long long>(At); }
    int Create(const std::string&) override { return 4; }
    long long Write(int, const void*, std::size_t Count) override {
        Written += Count;
        return static_cast<long long>(Count);
    }
    int Close(int) override { return 0; }
    bool SameFile(int, const std::string&) override { return false; }
};

std::vector<std::uint8_t> MakeInput(bool Records) {
    std::vector<std::uint8_t> Bytes;
    std::uint32_t X = 12345;
    auto Put = [&](std::uint16_t W) {
        Bytes.push_back(static_cast<std::uint8_t>(W));
        Bytes.push_back(static_cast<std::uint8_t>(W >> 8));
    };
    for (int I = 0; I < (1 << 20); ++I) {
        X = X * 1103515245 + 12345;
        if (Records && I % 64 == 0) {
            const std::uint16_t Types[] = {2, 3, 11, 12, 40};
            std::uint16_t T = Types[(X >> 8) % 5];
            Put(0);
            Put(T == 40 ? 6 : 5);
            Put(T);
            Put(static_cast<std::uint16_t>(T == 2 || T == 3 ? 0 : X >> 12));
            Put(static_cast<std::uint16_t>(T == 2 || T == 3 ? 100 + (X >> 28) : (X >> 24) & 3));
            if (T != 11 && T != 12) Put(0);
            continue;
        }
        Put(static_cast<std::uint16_t>(((X >> 8) & 0xFF00) | (1 + (X >> 16) % 255)));
    }
    return Bytes;
}

void Convert(benchmark::State& State, bool Records) {
    TMemoryFileApi Api;
    Api.Input = MakeInput(Records);
    TFileApi* Old = SetFileApi(&Api);
    const int Mode = static_cast<int>(State.range(0));
    for (auto _ : State) {
        TBufferedFile Reader;
        Reader.Open("input");
        TLineWriter Writer(65536);
        Writer.CreateOutput("output");
        Writer.ApplyLineOptions(Mode & 1, Mode >> 1, 0, 1);
        const bool Stop = false;
        DecodeAll(Reader, Writer, Stop);
        Writer.CloseOutput();
        benchmark::DoNotOptimize(Api.Written);
    }
    SetFileApi(Old);
    const auto Words = static_cast<double>(Api.Input.size() / 2);
    State.counters["ns/word"] =
        benchmark::Counter(Words * static_cast<double>(State.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void DataWords(benchmark::State& State) {
    Convert(State, false);
}
void WithRecords(benchmark::State& State) {
    Convert(State, true);
}

} // namespace

BENCHMARK(DataWords)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(WithRecords)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
