#pragma once
// Pseudo-random roll mode data: data words, and optionally control records mixed in. Shared by
// the sample generator and the benchmarks. Two kinds of records:
// - records of every kind, one item in 64 on average, with random values;
// - range switches, one record every N words, setting a channel's scale or offset to one of a
//   few fixed values, as an instrument does when its range is switched back and forth.
#include <cstdint>
#include <vector>

namespace rollgen {

class TRollGenerator {
public:
    // Seed is 1 or more: the factor is odd, so each seed starts from a state of its own, never 0.
    TRollGenerator(bool Records, std::uint64_t Seed)
        : FRecords(Records), FState(Seed * 0x9E3779B97F4A7C15ULL) {}

    // Data words with a range switch after every RangeWords of them (none for 0).
    static TRollGenerator Ranges(std::uint32_t RangeWords, std::uint64_t Seed) {
        TRollGenerator Generator(false, Seed);
        Generator.FRangeWords = RangeWords;
        return Generator;
    }

    // Appends whole words and records until Out holds at least Bytes bytes.
    void Append(std::vector<std::uint8_t>& Out, std::size_t Bytes) {
        while (Out.size() < Bytes) {
            if (FRecords && Next() % 64 == 0) {
                PutRecord(Out);
            } else if (FRangeWords != 0 && FWordsInRange == FRangeWords) {
                PutRangeSwitch(Out);
                FWordsInRange = 0;
            } else {
                Put(Out, (Next() & 0xFF00) | (1 + Next() % 255));
                ++FWordsInRange;
            }
        }
    }

private:
    std::uint32_t Next() {
        FState ^= FState << 13;
        FState ^= FState >> 7;
        FState ^= FState << 17;
        return static_cast<std::uint32_t>(FState >> 16);
    }

    static void Put(std::vector<std::uint8_t>& Out, std::uint32_t Word) {
        Out.push_back(static_cast<std::uint8_t>(Word & 0xFF));
        Out.push_back(static_cast<std::uint8_t>((Word >> 8) & 0xFF));
    }

    static void PutOffset(std::vector<std::uint8_t>& Out, bool B, std::int16_t Offset) {
        Put(Out, 6);
        Put(Out, B ? 3 : 2);
        Put(Out, 0);
        Put(Out, static_cast<std::uint16_t>(Offset));
        Put(Out, 0);
    }

    // S is 32 x the scale in millivolts per sample step.
    static void PutScale(std::vector<std::uint8_t>& Out, bool B, std::uint32_t S) {
        Put(Out, 5);
        Put(Out, B ? 12 : 11);
        Put(Out, S & 0xFFFF);
        Put(Out, S >> 16);
    }

    // One control record, chosen among every kind the decoder knows and some it skips.
    void PutRecord(std::vector<std::uint8_t>& Out) {
        const std::uint32_t Kind = Next() % 6;
        Put(Out, (Next() & 1) != 0 ? 0xFF00 : 0x0000);
        switch (Kind) {
        case 0:
        case 1: // an offset for channel A or B near the middle of the sample range
            Put(Out, 6);
            Put(Out, Kind == 0 ? 2 : 3);
            Put(Out, Next());
            Put(Out, static_cast<std::uint16_t>(static_cast<std::int16_t>(Next() % 64) + 96));
            Put(Out, Next());
            break;
        case 2:
        case 3: // a scale for channel A or B, any 32-bit value
            Put(Out, 5);
            Put(Out, Kind == 2 ? 11 : 12);
            Put(Out, Next());
            Put(Out, Next() % 4 == 0 ? Next() : Next() % 4);
            break;
        default: { // a record of another type, skipped by its length
            const std::uint32_t L = Next() % 9;
            Put(Out, L);
            Put(Out, 20 + Next() % 100);
            for (std::uint32_t I = 3; I < L; ++I)
                Put(Out, Next());
            break;
        }
        }
    }

    // One channel's scale or offset set to one of the instrument's values: the ranges of
    // 100 mV to 10 V over the 256 steps, and the zero a little off the middle or far from it.
    void PutRangeSwitch(std::vector<std::uint8_t>& Out) {
        static constexpr std::uint32_t Scales[] = {25, 50, 125, 250, 500, 1250, 2500};
        static constexpr std::int16_t Offsets[] = {128, 127, 131, 96, 200};
        const std::uint32_t Kind = Next() % 4;
        const bool B = (Kind & 1) != 0;
        Put(Out, (Next() & 1) != 0 ? 0xFF00 : 0x0000);
        if (Kind < 2)
            PutScale(Out, B, Scales[Next() % (sizeof Scales / sizeof Scales[0])]);
        else
            PutOffset(Out, B, Offsets[Next() % (sizeof Offsets / sizeof Offsets[0])]);
    }

    bool FRecords;
    std::uint64_t FState;
    std::uint32_t FRangeWords = 0;
    std::uint32_t FWordsInRange = 0;
};

} // namespace rollgen
