// Per-word cost of decoding and line writing, with the file layer replaced by memory.
#include "engine/decoder.h"
#include "engine/fileapi.h"
#include "rollgen.h"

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
    int CreateTemporary(const std::string&, std::string& TempName) override {
        TempName = "output.tmp";
        return 4;
    }
    int Rename(const std::string&, const std::string&) override { return 0; }
    int Remove(const std::string&) override { return 0; }
    bool Exists(const std::string&) override { return false; }
    bool IsPlainFile(const std::string&) override { return false; }
    std::string Key(const std::string&) override { return {}; }
    std::string KeyOf(int) override { return {}; }
    std::string CanonicalName(const std::string& Name) override { return Name; }
};

// A million words or so, the same mix as the end-to-end benchmark's files.
std::vector<std::uint8_t> MakeInput(bool Records) {
    std::vector<std::uint8_t> Bytes;
    rollgen::TRollGenerator(Records, Records ? 2 : 1).Append(Bytes, std::size_t{1} << 21);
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
