#pragma once
// Pseudo-random roll mode data: data words, and optionally control records of every kind
// mixed in, one item in 64 on average. Shared by the sample generator and the benchmarks.
#include <cstdint>
#include <vector>

namespace rollgen {

class TRollGenerator {
public:
    TRollGenerator(bool Records, std::uint64_t Seed)
        : FRecords(Records), FState((Seed | 1) * 0x9E3779B97F4A7C15ULL) {}

    // Appends whole words and records until Out holds at least Bytes bytes.
    void Append(std::vector<std::uint8_t>& Out, std::size_t Bytes) {
        while (Out.size() < Bytes) {
            if (FRecords && Next() % 64 == 0)
                PutRecord(Out);
            else
                Put(Out, (Next() & 0xFF00) | (1 + Next() % 255));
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

    bool FRecords;
    std::uint64_t FState;
};

} // namespace rollgen
