// Writes a roll mode data file for demonstrations, tests and benchmarks; see Help() below.
#include "rollgen.h"
#include "signalgen.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const Synopsis =
    "usage: tracetext-gen [--records | --ranges=WORDS | --signal] [--seed=N]\n"
    "                     BYTES OUTPUT\n";

int Help() {
    std::fputs(Synopsis, stdout);
    std::fputs("Writes a roll mode data file (.rmd) of exactly BYTES bytes to OUTPUT, cut\n"
               "wherever BYTES ends. Each data word is two samples, channel A and channel B.\n"
               "  (nothing)        pseudo-random data words only, in the default calibration\n"
               "                   (offset 128, 1000 mV per step)\n"
               "  --records        control records of every kind mixed in, about one item in\n"
               "                   64: offsets, scales of any 32-bit value, and records of\n"
               "                   other types\n"
               "  --ranges=WORDS   a range switch after every WORDS data words: one channel's\n"
               "                   scale (0.78125 to 78.125 mV per step) or offset set to one\n"
               "                   of a few values\n"
               "  --signal         a recording that looks like a real one: a damped sine on A,\n"
               "                   a square wave on B, noise, a spike on B at 70 %, and at 45 %\n"
               "                   a range switch of both channels with their offset and scale\n"
               "                   records\n"
               "  --seed=N         N (1 or more, default 1) chooses the pseudo-random values;\n"
               "                   every seed makes its own recording, and the same seed the\n"
               "                   same bytes\n"
               "  -h, --help       this help\n",
               stdout);
    return 0;
}

// Exit status 2 marks a bad command line, as opposed to 1 for a failure to write the output.
int Usage(const char* Reason) {
    std::fprintf(stderr, "tracetext-gen: %s\n%sTry 'tracetext-gen --help' for more.\n", Reason,
                 Synopsis);
    return 2;
}

// A whole non-negative number and nothing else: no sign, no spaces, no suffix, no overflow.
bool ParseWhole(const char* Text, std::uint64_t& Value) {
    // Checking the first character rejects a sign, leading spaces and the empty string, all of
    // which strtoull would accept. errno is reset because strtoull reports overflow only through
    // it, and End catches a suffix, so "12k" fails.
    if (*Text < '0' || *Text > '9') return false;
    errno = 0;
    char* End = nullptr;
    Value = std::strtoull(Text, &End, 10);
    return *End == '\0' && errno == 0;
}

enum class TKind { Data, Records, Ranges, Signal };

struct TRequest {
    TKind Kind = TKind::Data;
    std::uint64_t Seed = 1;
    std::uint64_t RangeWords = 0;
    std::uint64_t Bytes = 0;
    const char* Output = nullptr;
};

// Empty when the arguments make a request, else the reason they do not.
std::string Parse(int argc, char** argv, TRequest& Request) {
    // Every kind option adds to the count, so even "--records --records" counts 2 and is refused
    // after the loop; the last one given sets Kind.
    int Kinds = 0;
    std::vector<const char*> Args;
    for (int I = 1; I < argc; ++I) {
        const char* A = argv[I];
        if (std::strcmp(A, "--records") == 0) {
            Request.Kind = TKind::Records;
            ++Kinds;
        } else if (std::strcmp(A, "--signal") == 0) {
            Request.Kind = TKind::Signal;
            ++Kinds;
        } else if (std::strncmp(A, "--seed=", 7) == 0) {
            // Zero is refused because the generators need a seed of 1 or more; a later --seed
            // replaces an earlier one.
            if (!ParseWhole(A + 7, Request.Seed) || Request.Seed == 0)
                return "--seed: N must be a whole number, 1 or more";
        } else if (std::strncmp(A, "--ranges=", 9) == 0) {
            // The upper bound matches the 32-bit count that TSource casts RangeWords to.
            if (!ParseWhole(A + 9, Request.RangeWords) || Request.RangeWords == 0 ||
                Request.RangeWords > UINT32_MAX)
                return "--ranges: WORDS must be a whole number from 1 to 4294967295";
            Request.Kind = TKind::Ranges;
            ++Kinds;
        } else if (A[0] == '-' && A[1] != '\0') {
            return std::string("unknown option ") + A;
        } else {
            Args.push_back(A);
        }
    }
    if (Kinds > 1) return "--records, --ranges and --signal exclude each other";
    if (Args.size() != 2) return "BYTES and OUTPUT are needed";
    // A BYTES of 0 is accepted and makes main write an empty file.
    if (!ParseWhole(Args[0], Request.Bytes)) return "BYTES must be a whole number, 0 or more";
    Request.Output = Args[1];
    return {};
}

// This runs before Parse, so help wins even over arguments Parse would refuse.
bool HelpAsked(int argc, char** argv) {
    for (int I = 1; I < argc; ++I)
        if (std::strcmp(argv[I], "--help") == 0 || std::strcmp(argv[I], "-h") == 0) return true;
    return false;
}

// Chunks of the stream from whichever generator the request names.
class TSource {
public:
    // Both generators are built whatever the kind, and Append picks one. The signal generator
    // takes the requested size so that its picture fits the file's length.
    explicit TSource(const TRequest& R)
        : FSignal(R.Kind == TKind::Signal),
          FRoll(R.Kind == TKind::Ranges
                    ? rollgen::TRollGenerator::Ranges(static_cast<std::uint32_t>(R.RangeWords),
                                                      R.Seed)
                    : rollgen::TRollGenerator(R.Kind == TKind::Records, R.Seed)),
          FSignalGenerator(R.Bytes, R.Seed) {}

    void Append(std::vector<std::uint8_t>& Chunk, std::size_t Bytes) {
        // The signal generator's end-of-recording result is dropped; once it has ended it appends
        // nothing, and main stops on the empty chunk.
        if (FSignal)
            FSignalGenerator.Append(Chunk, Bytes);
        else
            FRoll.Append(Chunk, Bytes);
    }

private:
    bool FSignal;
    rollgen::TRollGenerator FRoll;
    signalgen::TSignalGenerator FSignalGenerator;
};

} // namespace

int main(int argc, char** argv) {
    if (HelpAsked(argc, argv)) return Help();
    TRequest Request;
    const std::string Reason = Parse(argc, argv, Request);
    if (!Reason.empty()) return Usage(Reason.c_str());
    std::FILE* F = std::fopen(Request.Output, "wb");
    if (F == nullptr) {
        std::perror(Request.Output);
        return 1;
    }
    TSource Source(Request);
    std::vector<std::uint8_t> Chunk;
    std::uint64_t Written = 0;
    // Each round asks for 64 KiB, but the generators finish whole words and records, so a chunk
    // can be longer. Only what is left of BYTES is written, which can cut the last word or record
    // mid-way: BYTES of 3 writes three bytes of the first chunk.
    while (Written < Request.Bytes) {
        Chunk.clear();
        Source.Append(Chunk, std::size_t{1} << 16);
        const std::uint64_t Left = Request.Bytes - Written;
        const std::size_t N = static_cast<std::size_t>(Left < Chunk.size() ? Left : Chunk.size());
        // Left is above 0 here, so N is 0 only for an empty chunk; stopping then avoids looping
        // forever.
        if (N == 0) break;
        if (std::fwrite(Chunk.data(), 1, N, F) != N) {
            std::perror(Request.Output);
            return 1;
        }
        Written += N;
    }
    // Buffered bytes are written out at close, so a write failure may first show up here.
    if (std::fclose(F) != 0) {
        std::perror(Request.Output);
        return 1;
    }
    return 0;
}
