// Per-word cost of decoding and line writing, with the file layer replaced by memory.
#include "engine/decoder.h"
#include "files/composedfileapi.h"
#include "memoryfile.h"
#include "rollgen.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tracetext;
using tracetext::test::TMemoryStreams;

namespace {

// The mixes of the end-to-end benchmark's files, a million words or so: data words alone,
// records of every kind with random values, and range switches every 64 and every 4096 words.
enum class TMix { Data, Records, Ranges64, Ranges4096 };

// Builds 1 << 21 bytes (about a million words) of one mix, each mix with a fixed seed from 1 to 4,
// so every run decodes the same bytes. The generator appends whole words and records until the
// size is reached, so the input may end a little past it.
std::vector<std::uint8_t> MakeInput(TMix Mix) {
    std::vector<std::uint8_t> Bytes;
    const std::size_t Size = std::size_t{1} << 21;
    switch (Mix) {
    case TMix::Data:
    case TMix::Records:
        rollgen::TRollGenerator(Mix == TMix::Records, Mix == TMix::Records ? 2 : 1)
            .Append(Bytes, Size);
        break;
    case TMix::Ranges64:
        rollgen::TRollGenerator::Ranges(64, 3).Append(Bytes, Size);
        break;
    case TMix::Ranges4096:
        rollgen::TRollGenerator::Ranges(4096, 4).Append(Bytes, Size);
        break;
    }
    return Bytes;
}

// The input is built once, outside the timed loop. The file layer is swapped for the memory
// streams only while the benchmark runs, and the previous one is restored afterwards. Each pass
// opens "input" again, which puts the read position back at the start.
void Convert(benchmark::State& State, TMix Mix) {
    TMemoryStreams Streams;
    const std::vector<std::uint8_t> Input = MakeInput(Mix);
    Streams.Input.assign(Input.begin(), Input.end());
    Streams.KeepOutput = false;
    TComposedFileApi Api(Streams);
    TFileApi* Old = SetFileApi(&Api);
    // Mode comes from DenseRange(0, 5): bit 0 is the first line option and Mode >> 1 the second,
    // so 5 gives 1 and 2.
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
        benchmark::DoNotOptimize(Streams.Written);
    }
    SetFileApi(Old);
    // The counter is the number of words decoded across all iterations; marked as an inverted
    // rate, it reports time per word.
    const auto Words = static_cast<double>(Streams.Input.size() / 2);
    State.counters["ns/word"] =
        benchmark::Counter(Words * static_cast<double>(State.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void DataWords(benchmark::State& State) {
    Convert(State, TMix::Data);
}
void WithRecords(benchmark::State& State) {
    Convert(State, TMix::Records);
}
void Ranges64(benchmark::State& State) {
    Convert(State, TMix::Ranges64);
}
void Ranges4096(benchmark::State& State) {
    Convert(State, TMix::Ranges4096);
}

} // namespace

BENCHMARK(DataWords)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(WithRecords)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(Ranges64)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(Ranges4096)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
