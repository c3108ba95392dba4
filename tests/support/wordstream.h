#pragma once

// Recordings built word by word together with what decoding them must give, for the tests of
// the engine's sinks and of the output types.

#include "engine/calibration.h"
#include "engine/numbertext.h"
#include "engine/reducer.h"
#include "support/testsupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tracetext::test {

// The words of a recording and, known by construction, each data word with the calibrations in
// force at it.
class TWordStream {
public:
    struct TSample {
        std::uint8_t A, B;
        ChannelCalibration Calibration[2];
    };

    explicit TWordStream(std::string Called = {}) : Name(std::move(Called)) {}

    // A is at least 1: a word whose low byte is 0 starts a record.
    TWordStream& Data(std::uint8_t A, std::uint8_t B) {
        Words.push_back(static_cast<std::uint16_t>(A | B << 8));
        Samples.push_back({A, B, {FCalibration[0], FCalibration[1]}});
        return *this;
    }
    // N data words whose samples go over the whole range of both channels, 1 and 255 on A,
    // 0 and 255 on B among them.
    TWordStream& Sweep(int N, int Seed = 0) {
        for (int I = 0; I < N; ++I)
            Data(static_cast<std::uint8_t>(1 + (Seed + 37 * I) % 255),
                 static_cast<std::uint8_t>((3 * Seed + 101 * I) % 256));
        return *this;
    }
    // The records of type 2 and 3: the sample that stands for zero on channel C (0 A, 1 B).
    TWordStream& Offset(int C, std::int16_t Offset, std::uint16_t Marker = 0x0000) {
        Put({Marker, 6, static_cast<std::uint16_t>(C == 0 ? 2 : 3), 0x1111,
             static_cast<std::uint16_t>(Offset), 0x2222});
        FCalibration[C].Offset = Offset;
        return *this;
    }
    // The records of type 11 and 12: K / 32 millivolts a sample step on channel C.
    TWordStream& Scale(int C, std::uint32_t K) {
        Put({0x0000, 5, static_cast<std::uint16_t>(C == 0 ? 11 : 12),
             static_cast<std::uint16_t>(K & 0xFFFF), static_cast<std::uint16_t>(K >> 16)});
        FCalibration[C].Scale = K / 32.0;
        return *this;
    }
    // A record of another type, skipped by its length: Extra words after its type.
    TWordStream& Skipped(std::uint16_t Type, int Extra) {
        Put({0x0000, static_cast<std::uint16_t>(3 + Extra), Type});
        for (int I = 0; I < Extra; ++I)
            Words.push_back(static_cast<std::uint16_t>(0x0101 * (I + 1)));
        return *this;
    }

    std::string Bytes() const { return WordBytes(Words); }

    std::string Name;
    std::vector<std::uint16_t> Words;
    std::vector<TSample> Samples;

private:
    void Put(std::initializer_list<std::uint16_t> Record) {
        for (const std::uint16_t W : Record)
            Words.push_back(W);
    }

    ChannelCalibration FCalibration[2];
};

// Data words between calibrations that change between runs: to no effect, to a zero scale, to
// the largest values; a record of another type, a marker with a high byte.
inline TWordStream Records() {
    TWordStream S("records");
    S.Offset(0, 100).Sweep(150).Scale(1, 3200).Sweep(77, 5).Skipped(77, 2);
    S.Offset(1, -20, 0x4500).Scale(0, 1).Data(1, 0);
    S.Offset(0, 100).Sweep(300, 9); // the offset it has already
    S.Scale(1, 0).Sweep(41, 2);
    S.Offset(0, -32768).Scale(0, 0xFFFFFFFFu).Sweep(90, 4).Skipped(9, 0);
    return S;
}

// The recordings the sinks and outputs are tried on: none, data words alone, Records(), and
// records alone.
inline std::vector<TWordStream> Streams() {
    std::vector<TWordStream> S;
    S.emplace_back("empty");
    S.emplace_back("data").Sweep(600);
    S.push_back(Records());
    S.emplace_back("records only").Offset(0, 5).Scale(1, 7).Skipped(40, 1);
    return S;
}

// A channel's value of a sample as the text output writes it: thousandths of a millivolt under
// its calibration, or the raw sample.
inline std::int64_t ValueOf(const TWordStream::TSample& S, int C, bool Millivolts) {
    const int Raw = C == 0 ? S.A : S.B;
    return Millivolts ? TextThousandths(Raw, S.Calibration[C]) : Raw;
}

// The rows of Rows samples each (the last one shorter) that the samples make, reckoned sample
// by sample; First is the number of the first.
inline std::vector<TRowReducer::TRow> RowsOf(const std::vector<TWordStream::TSample>& Samples,
                                             std::uint64_t Rows, bool Millivolts,
                                             std::uint64_t First = 0) {
    std::vector<TRowReducer::TRow> Result;
    for (std::size_t Start = 0; Start < Samples.size(); Start += Rows) {
        const std::size_t End = std::min<std::size_t>(Samples.size(), Start + Rows);
        TRowReducer::TRow Row;
        Row.First = First + Start;
        Row.Count = End - Start;
        for (int C = 0; C < 2; ++C) {
            Row.Min[C] = Row.Max[C] = ValueOf(Samples[Start], C, Millivolts);
            Row.RawMin[C] = Row.RawMax[C] = C == 0 ? Samples[Start].A : Samples[Start].B;
            for (std::size_t I = Start; I < End; ++I) {
                const std::int64_t V = ValueOf(Samples[I], C, Millivolts);
                const int Raw = C == 0 ? Samples[I].A : Samples[I].B;
                Row.Min[C] = std::min(Row.Min[C], V);
                Row.Max[C] = std::max(Row.Max[C], V);
                Row.RawMin[C] = std::min(Row.RawMin[C], Raw);
                Row.RawMax[C] = std::max(Row.RawMax[C], Raw);
            }
        }
        Result.push_back(Row);
    }
    return Result;
}

} // namespace tracetext::test
