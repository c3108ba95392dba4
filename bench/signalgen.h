#pragma once
// A recording that looks like an instrument's: a damped sine on channel A, a square wave on
// channel B, a little noise on both, a short spike on B, and part-way a range switch of both
// channels with the offset and scale records the instrument writes for it. Its shape follows
// the recording's length, so that any size shows the same picture.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace signalgen {

// One channel's range: the zero in samples and S, 32 x the millivolts per sample step.
struct TRange {
    std::int16_t Offset;
    std::uint32_t S;
};

class TSignalGenerator {
public:
    // The calibration each channel starts with and switches to, and where things happen, as
    // shares of the samples.
    static constexpr TRange StartA{127, 2560}, StartB{128, 640};       // 80 and 20 mV per step
    static constexpr TRange SwitchedA{129, 320}, SwitchedB{126, 1280}; // 10 and 40 mV per step
    static constexpr double SwitchAt = 0.45, SpikeAt = 0.7;

    // Seed is 1 or more; it chooses the noise.
    TSignalGenerator(std::uint64_t Bytes, std::uint64_t Seed)
        : FState(Seed * 0x9E3779B97F4A7C15ULL) {
        // Every word of the stream, the eight records' included, cut at Bytes afterwards.
        const std::uint64_t Words = (Bytes + 1) / 2, RecordWords = 4 * 11;
        FSamples = Words > RecordWords ? Words - RecordWords : 0;
        FSwitch = static_cast<std::uint64_t>(static_cast<double>(FSamples) * SwitchAt);
        FSpike = static_cast<std::uint64_t>(static_cast<double>(FSamples) * SpikeAt);
    }

    // Appends whole words and records until Out holds at least Bytes bytes or the recording
    // has ended; false once it has.
    bool Append(std::vector<std::uint8_t>& Out, std::size_t Bytes) {
        while (Out.size() < Bytes) {
            if (FNext == 0 && !FStarted) {
                PutRanges(Out, StartA, StartB);
                FStarted = true;
            } else if (FNext == FSwitch && !FSwitched) {
                PutRanges(Out, SwitchedA, SwitchedB);
                FSwitched = true;
            } else if (FNext < FSamples) {
                PutSample(Out, FNext++);
            } else {
                return false;
            }
        }
        return true;
    }

private:
    static void Put(std::vector<std::uint8_t>& Out, std::uint32_t Word) {
        Out.push_back(static_cast<std::uint8_t>(Word & 0xFF));
        Out.push_back(static_cast<std::uint8_t>((Word >> 8) & 0xFF));
    }

    // Both channels' offset and scale records, A first, as the instrument writes them.
    static void PutRanges(std::vector<std::uint8_t>& Out, TRange A, TRange B) {
        for (int Channel = 0; Channel < 2; ++Channel) {
            const TRange R = Channel == 0 ? A : B;
            for (std::uint32_t Word :
                 {0u, 6u, Channel == 0 ? 2u : 3u, 0u,
                  static_cast<std::uint32_t>(static_cast<std::uint16_t>(R.Offset)), 0u})
                Put(Out, Word);
            for (std::uint32_t Word : {0u, 5u, Channel == 0 ? 11u : 12u, R.S & 0xFFFF, R.S >> 16})
                Put(Out, Word);
        }
    }

    // The sample nearest to Millivolts in range R, with the noise of the converter's input.
    int Sample(double Millivolts, TRange R, int Least) {
        const double Steps = R.Offset + Millivolts * 32.0 / R.S + 1.5 * (Uniform() + Uniform() - 1);
        const long Nearest = std::lround(Steps);
        return static_cast<int>(Nearest < Least ? Least : Nearest > 255 ? 255 : Nearest);
    }

    void PutSample(std::vector<std::uint8_t>& Out, std::uint64_t I) {
        constexpr double Pi = 3.14159265358979323846;
        const double X = static_cast<double>(I) / static_cast<double>(FSamples);
        const double A = 7000.0 * std::exp(-X / 0.22) * std::sin(2 * Pi * 24 * X);
        double B = std::sin(2 * Pi * 6 * X) >= 0 ? 1000.0 : -1000.0;
        // A pulse from outside, three samples long, that only B picks up.
        static constexpr double Spike[] = {0.45, 1.0, 0.6};
        if (I >= FSpike && I < FSpike + 3) B += 3800.0 * Spike[I - FSpike];
        const bool Switched = I >= FSwitch;
        // A's low byte is never 0, which would start a record.
        const int SampleA = Sample(A, Switched ? SwitchedA : StartA, 1);
        const int SampleB = Sample(B, Switched ? SwitchedB : StartB, 0);
        Put(Out, static_cast<std::uint32_t>(SampleB << 8 | SampleA));
    }

    // Uniform in [0, 1), from a xorshift generator.
    double Uniform() {
        FState ^= FState << 13;
        FState ^= FState >> 7;
        FState ^= FState << 17;
        return static_cast<double>(FState >> 11) / 9007199254740992.0;
    }

    std::uint64_t FState;
    std::uint64_t FSamples = 0, FSwitch = 0, FSpike = 0, FNext = 0;
    bool FStarted = false, FSwitched = false;
};

} // namespace signalgen
