// Fuzz target over arbitrary input bytes and the four option indexes, through the real
// reader, decoder and line writer into memory. The first four bytes choose the options.
#include "engine/decoder.h"
#include "support/testsupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// Prints the finding and aborts, which the fuzzer records as a crash for this input.
[[noreturn]] void Finding(const char* What) {
    std::fprintf(stderr, "finding: %s\n", What);
    std::abort();
}

// Runs one whole conversion over the in-memory streams and returns what was written to them. The
// scoped file API routes "input" and "output" to those streams. ReaderBlock is passed to the
// reader and WriterBlock to the writer, and any exception counts as a finding.
std::string Convert(TMemoryStreams& Files, const int (&Options)[4], int ReaderBlock,
                    std::size_t WriterBlock) {
    // Set again on every call, so each conversion starts from the same process-wide decimal
    // separator.
    DecimalSeparator = '.';
    try {
        TBufferedFile Reader(ReaderBlock);
        Reader.FOnProgress = [](TBufferedFile*, std::int32_t Percent) {
            if (Percent < 0 || Percent > 100) Finding("progress outside 0..100");
        };
        if (!Reader.Open("input")) Finding("open failed");
        TLineWriter Writer(WriterBlock);
        Writer.CreateOutput("output");
        Writer.ApplyLineOptions(Options[0], Options[1], Options[2], Options[3]);
        const bool NoStop = false;
        DecodeAll(Reader, Writer, NoStop);
        Writer.CloseOutput();
    } catch (...) {
        Finding("a conversion raised");
    }
    return Files.Output;
}

// The data words of the input by the record grammar, decoded independently of the engine.
std::vector<std::uint16_t> DataWords(const std::string& Bytes) {
    const std::size_t N = Bytes.size() / 2;
    auto Word = [&](std::size_t I) -> std::uint32_t {
        if (I >= N) return 0;
        return static_cast<unsigned char>(Bytes[2 * I]) |
               (static_cast<unsigned char>(Bytes[2 * I + 1]) << 8);
    };
    std::vector<std::uint16_t> Data;
    // Words are little-endian over whole byte pairs, so a trailing odd byte is dropped, and words
    // past the end read as 0. A word with a nonzero low byte is data. A zero low byte starts a
    // record whose length is the next word and whose type is the one after. Types 2 and 3 span 6
    // words, 11 and 12 span 5, and any other type spans its length if that is at least 4, else 3.
    // For example, bytes 00 00 05 00 07 00 skip 5 words.
    for (std::size_t I = 0; I < N;) {
        const std::uint32_t W = Word(I);
        if ((W & 0xFF) != 0) {
            Data.push_back(static_cast<std::uint16_t>(W));
            ++I;
            continue;
        }
        const std::uint32_t L = Word(I + 1), T = Word(I + 2);
        I += 3;
        if (T == 2 || T == 3)
            I += 3;
        else if (T == 11 || T == 12)
            I += 2;
        else if (L >= 4)
            I += L - 3;
    }
    return Data;
}

// Digits with no leading zero, "0" alone allowed.
bool Integer(const std::string& S, std::size_t& At) {
    const std::size_t Start = At;
    while (At < S.size() && S[At] >= '0' && S[At] <= '9')
        ++At;
    // Needs at least one digit, with a leading 0 only as the sole digit: "0" and "10" pass, while
    // "07" and "" fail.
    return At > Start && (At - Start == 1 || S[Start] != '0');
}

// Accepts "0", or an optional minus, a whole part, and optionally the decimal character with one
// to three digits and no trailing zero. "-12.5" and "0.125" pass; "-0", "1.50", "1." and "1.2345"
// fail.
bool MillivoltShape(const std::string& S, char Decimal) {
    std::size_t At = 0;
    if (S == "0") return true;
    if (!S.empty() && S[0] == '-') ++At;
    if (!Integer(S, At)) return false;
    if (At == S.size()) return S != "-0";
    if (S[At] != Decimal) return false;
    const std::size_t Digits = S.size() - At - 1;
    if (Digits < 1 || Digits > 3 || S.back() == '0') return false;
    for (std::size_t I = At + 1; I < S.size(); ++I)
        if (S[I] < '0' || S[I] > '9') return false;
    return true;
}

// Expects one CR LF line per data word. Modes 4 and 5 hold two columns split by Separator. Even
// modes must show raw decimal samples: channel B in mode 2, otherwise A first and B second. Odd
// modes are checked only for millivolt shape.
void CheckLines(const std::string& Output, int Mode, char Separator, char Decimal,
                const std::vector<std::uint16_t>& Data) {
    std::size_t Line = 0, At = 0;
    while (At < Output.size()) {
        const std::size_t End = Output.find("\r\n", At);
        if (End == std::string::npos) Finding("a line without CR LF");
        const std::string Text = Output.substr(At, End - At);
        At = End + 2;
        if (Line >= Data.size()) Finding("more lines than data words");
        const unsigned A = Data[Line] & 0xFF, B = Data[Line] >> 8;
        ++Line;
        const std::size_t Sep = Text.find(Separator);
        const bool Both = Mode >= 4;
        if (Both != (Sep != std::string::npos)) Finding("channel separator out of place");
        const std::string First = Both ? Text.substr(0, Sep) : Text;
        const std::string Second = Both ? Text.substr(Sep + 1) : std::string();
        if ((Mode & 1) == 0) {
            const std::string ExpectFirst = std::to_string(Mode == 2 ? B : A);
            if (First != ExpectFirst || (Both && Second != std::to_string(B)))
                Finding("wrong sample text");
        } else if (!MillivoltShape(First, Decimal) || (Both && !MillivoltShape(Second, Decimal))) {
            Finding("millivolt text of the wrong shape");
        }
    }
    if (Line != Data.size()) Finding("fewer lines than data words");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    int Options[4] = {1, 2, 0, 1};
    // Each of the first four bytes gives byte mod 5 minus 1, so one value below 0 is tried as
    // well. Shorter input keeps the defaults for the missing options.
    for (std::size_t I = 0; I < 4 && I < Size; ++I)
        Options[I] = Data[I] % 5 - 1; // -1..3
    TMemoryStreams Files;
    // The input is whatever follows those four bytes, or nothing when there are fewer than four.
    Files.Input.assign(reinterpret_cast<const char*>(Data) + (Size < 4 ? Size : 4),
                       Size < 4 ? 0 : Size - 4);
    TScopedFileApi Scope(Files);

    const std::string Output = Convert(Files, Options, BufferWords, OutputBlockBytes);
    // Block sizes down to one on each side must reproduce, byte for byte, the output made with the
    // default blocks.
    const int Pairs[][2] = {{1, 1}, {2, 3}, {3, 7}, {7, 2}, {1, 65536}};
    for (const auto& P : Pairs)
        if (Convert(Files, Options, P[0], static_cast<std::size_t>(P[1])) != Output)
            Finding("the output depends on the block sizes");

    // For a mode outside 0..5 the run must have written nothing, and there are no lines to check.
    const int Mode = MakeExportMode(Options[0], Options[1]);
    if (Mode < 0 || Mode > 5) {
        if (!Output.empty()) Finding("a mode outside 0..5 wrote something");
        return 0;
    }
    // Option 2 equal to 1 means a space between columns, otherwise a tab. Option 3 equal to 0
    // means a decimal comma, otherwise a point.
    CheckLines(Output, Mode, Options[2] == 1 ? ' ' : '\t', Options[3] == 0 ? ',' : '.',
               DataWords(Files.Input));
    return 0;
}
