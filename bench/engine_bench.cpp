// Per-word cost of decoding and line writing, with the file layer replaced by memory.
#include "engine/decoder.h"
#include "engine/fileapi.h"
#include "memoryfile.h"
#include "rollgen.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tracetext;
using tracetext::test::TMemoryFileApi;

namespace {

// A million words or so, the same mix as the end-to-end benchmark's files.
std::vector<std::uint8_t> MakeInput(bool Records) {
    std::vector<std::uint8_t> Bytes;
    rollgen::TRollGenerator(Records, Records ? 2 : 1).Append(Bytes, std::size_t{1} << 21);
    return Bytes;
}

void Convert(benchmark::State& State, bool Records) {
    TMemoryFileApi Api;
    const std::vector<std::uint8_t> Input = MakeInput(Records);
    Api.Input.assign(Input.begin(), Input.end());
    Api.KeepOutput = false;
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
