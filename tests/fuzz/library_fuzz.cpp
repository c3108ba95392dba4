// Fuzz target of the library: arbitrary bytes opened as a recording through the C interface,
// then random slices, envelopes and calibration tables, each checked against a plain decoding
// of the same bytes by the engine. The first eight bytes seed the queries; the rest is the file.
#include "engine/decoder.h"
#include "engine/numbertext.h"
#include "tracetext.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace tracetext;

namespace {

// Adds the library's last error text to the report before aborting.
[[noreturn]] void Finding(const char* What) {
    std::fprintf(stderr, "finding: %s (%s)\n", What, tt_last_error());
    std::abort();
}

// Every sample with the calibrations in force at it, and the records met.
struct TPlain {
    // Raw and Calibration are indexed [channel][sample], with 0 for A and 1 for B. WriteDataLine
    // grows all four vectors together, so they always share one length.
    TDecoderState State;
    std::vector<std::uint8_t> Raw[2];
    std::vector<ChannelCalibration> Calibration[2];

    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) {
        Raw[0].push_back(A);
        Raw[1].push_back(B);
        Calibration[0].push_back(CalibrationA);
        Calibration[1].push_back(CalibrationB);
    }
    std::size_t WriteDataRun(const std::uint16_t*, std::size_t, const ChannelCalibration&,
                             const ChannelCalibration&) {
        return 0; // word by word: the plain way
    }
    std::size_t Samples() const { return Raw[0].size(); }
    // Uses the calibration in force at that sample, not the recording's last one.
    double Millivolts(int C, std::size_t I) const {
        return MillivoltValue(Raw[C][I], Calibration[C][I]);
    }
};

TPlain Decode(const std::string& File) {
    TPlain P;
    TBufferedFile Reader;
    if (!Reader.Open(File)) Finding("the plain decoding could not open the file");
    // BeginDecoding must come before DecodeRecords, which fills P one data line at a time.
    BeginDecoding(Reader, P.State);
    const bool NoStop = false;
    DecodeRecords(Reader, P.State, P, NoStop);
    return P;
}

// Compares bit patterns, so 0.0 and -0.0 differ and a NaN matches only an identical NaN. The
// library's doubles must equal the engine's exactly.
bool SameBits(double A, double B) {
    return std::memcmp(&A, &B, sizeof A) == 0;
}

void CheckSlice(tt_recording* R, const TPlain& P, std::uint64_t From, std::uint64_t Count,
                tt_channel Channel) {
    const std::size_t Per = Channel == TT_CHANNEL_BOTH ? 2 : 1;
    // One spare element, so a zero-sample slice still passes a non-empty buffer. Each read gets
    // that vector's size as its capacity.
    std::vector<std::uint8_t> Samples(Count * Per + 1);
    std::vector<double> Mv(Count * Per + 1);
    if (tt_read_samples(R, From, Count, Channel, Samples.data(), Samples.size()) != TT_OK ||
        tt_read_millivolts(R, From, Count, Channel, Mv.data(), Mv.size()) != TT_OK)
        Finding("a slice within the recording failed");
    // Values come sample by sample, with A before B when both channels are asked for, and K walks
    // the buffers in that order.
    std::size_t K = 0;
    for (std::uint64_t I = From; I < From + Count; ++I)
        for (int C = 0; C < 2; ++C) {
            if (Channel != TT_CHANNEL_BOTH && C != Channel) continue;
            if (Samples[K] != P.Raw[C][I]) Finding("a raw sample differs");
            if (!SameBits(Mv[K], P.Millivolts(C, I))) Finding("a millivolt value differs");
            ++K;
        }
}

void CheckEnvelope(tt_recording* R, const TPlain& P, std::uint64_t From, std::uint64_t Count,
                   std::uint32_t Columns, tt_unit Unit) {
    std::vector<double> Min(2 * Columns), Max(2 * Columns);
    if (tt_envelope(R, From, Count, Columns, TT_CHANNEL_BOTH, Unit, Min.data(), Max.data(),
                    Min.size()) != TT_OK)
        Finding("an envelope within the recording failed");
    for (std::uint32_t Col = 0; Col < Columns; ++Col) {
        // Column Col covers [From + Count*Col/Columns, From + Count*(Col+1)/Columns). For example,
        // Count 5 over 3 columns gives [0,1), [1,3) and [3,5) past From. With more columns than
        // samples, some columns are empty.
        const std::uint64_t Begin = From + Count * Col / Columns;
        const std::uint64_t End = From + Count * (Col + 1) / Columns;
        for (int C = 0; C < 2; ++C) {
            const double Lo = Min[2 * Col + C], Hi = Max[2 * Col + C];
            // An empty column must report NaN for both its least and greatest value.
            if (Begin == End) {
                if (!std::isnan(Lo) || !std::isnan(Hi)) Finding("an empty column has values");
                continue;
            }
            double WantLo = INFINITY, WantHi = -INFINITY;
            for (std::uint64_t I = Begin; I < End; ++I) {
                const double V = Unit == TT_UNIT_SAMPLES ? P.Raw[C][I] : P.Millivolts(C, I);
                WantLo = std::min(WantLo, V);
                WantHi = std::max(WantHi, V);
            }
            if (!SameBits(Lo, WantLo) || !SameBits(Hi, WantHi))
                Finding("an envelope's column differs");
        }
    }
}

void CheckCalibrations(tt_recording* R, const TPlain& P, std::mt19937_64& Random) {
    for (int C = 0; C < 2; ++C) {
        // The expected table has an entry at sample 0 and at each sample whose calibration differs
        // from the previous one, with its offset and scale.
        std::vector<tt_calibration> Want;
        for (std::size_t I = 0; I < P.Samples(); ++I) {
            const ChannelCalibration& K = P.Calibration[C][I];
            if (I == 0 || !SameCalibration(K, P.Calibration[C][I - 1]))
                Want.push_back({I, K.Offset, K.Scale});
        }
        // A recording with no samples expects a single entry at 0 with offset 128 and scale 1000.
        if (Want.empty()) Want.push_back({0, 128, 1000.0});
        std::uint64_t Count = 0;
        if (tt_calibration_count(R, static_cast<tt_channel>(C), &Count) != TT_OK ||
            Count != Want.size())
            Finding("the calibration table's length differs");
        // Count equals Want's size, which is at least one, so the modulo never divides by zero.
        // First lies in [0, Count) and Take in [1, Count - First], so the requested part stays
        // inside the table.
        const std::uint64_t First = Random() % Count;
        const std::uint64_t Take = 1 + Random() % (Count - First);
        std::vector<tt_calibration> Got(Take);
        if (tt_get_calibrations(R, static_cast<tt_channel>(C), First, Take, Got.data()) != TT_OK)
            Finding("a part of the calibration table failed");
        for (std::uint64_t I = 0; I < Take; ++I) {
            const tt_calibration &G = Got[I], &W = Want[First + I];
            if (G.sample != W.sample || G.offset != W.offset || !SameBits(G.scale_mv, W.scale_mv))
                Finding("a calibration table entry differs");
        }
    }
}

void CheckRecording(const std::string& File, std::uint64_t Seed, std::uint64_t Bytes) {
    const TPlain P = Decode(File);
    tt_recording* R = nullptr;
    if (tt_open(File.c_str(), nullptr, nullptr, &R) != TT_OK) Finding("opening failed");
    tt_facts F;
    // Every fact must match the plain decoding's record totals, and bytes must match the file's
    // length.
    if (tt_get_facts(R, &F) != TT_OK || F.samples != P.Samples() || F.bytes != Bytes ||
        F.offset_a != P.State.Records.OffsetA || F.offset_b != P.State.Records.OffsetB ||
        F.scale_a != P.State.Records.ScaleA || F.scale_b != P.State.Records.ScaleB ||
        F.skipped != P.State.Records.Skipped || F.cut_short != P.State.Records.CutShort)
        Finding("the facts differ");
    std::mt19937_64 Random(Seed);
    const std::uint64_t N = P.Samples();
    for (int Q = 0; Q < 6; ++Q) {
        // From lies in [0, N] and Count in [0, N - From], so every slice ends within the
        // recording. An empty recording gives 0 and 0.
        const std::uint64_t From = N == 0 ? 0 : Random() % (N + 1);
        const std::uint64_t Count = N - From == 0 ? 0 : Random() % (N - From + 1);
        CheckSlice(R, P, From, Count, static_cast<tt_channel>(Random() % 3));
        // Between 1 and 300 columns, in one of two units chosen at random.
        CheckEnvelope(R, P, From, Count, 1 + static_cast<std::uint32_t>(Random() % 300),
                      static_cast<tt_unit>(Random() % 2));
    }
    CheckCalibrations(R, P, Random);
    std::uint8_t One = 0;
    // A slice starting at N, even of one sample, must be refused as out of range.
    if (tt_read_samples(R, N, 1, TT_CHANNEL_A, &One, 1) != TT_ERROR_RANGE)
        Finding("a slice past the end was not refused");
    if (tt_close(R) != TT_OK) Finding("closing failed");
    // After closing, the same pointer must be refused as a handle.
    if (tt_read_samples(R, 0, 0, TT_CHANNEL_A, &One, 1) != TT_ERROR_HANDLE)
        Finding("a closed handle was not refused");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    std::uint64_t Seed = 0;
    // Up to eight leading bytes fill Seed in host byte order. With fewer, the rest of Seed stays
    // zero and the file is empty.
    const std::size_t Head = std::min<std::size_t>(Size, sizeof Seed);
    std::memcpy(&Seed, Data, Head);
    char Name[] = "/tmp/tracetext-library-fuzz-XXXXXX";
    // mkstemp replaces the X's with a unique name and creates and opens that file.
    const int Fd = ::mkstemp(Name);
    if (Fd < 0) Finding("no temporary file");
    const std::size_t Bytes = Size - Head;
    // An empty file gets no write call at all.
    if (Bytes != 0 && ::write(Fd, Data + Head, Bytes) != static_cast<ssize_t>(Bytes))
        Finding("the temporary file could not be written");
    ::close(Fd);
    CheckRecording(Name, Seed, Bytes);
    ::unlink(Name);
    return 0;
}
