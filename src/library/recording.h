#pragma once

#include "engine/calibration.h"
#include "engine/decoder.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tracetext {

class TOutput;
struct TCachePlace;

// Where the decoding stands at the start of each block of samples, and what the block holds:
// enough to start reading at any block and to take any envelope from the blocks' extremes.
struct TBlockSummary {
    std::uint64_t Word = 0; // the number of the block's first data word in the file
    double Scale[2] = {};   // the calibrations in force at its first sample
    std::int16_t Offset[2] = {};
    std::uint16_t Changes[2] = {}; // samples in it whose calibration differs from the one before
    std::uint8_t RawMin[2] = {255, 255}, RawMax[2] = {0, 0};
    std::int64_t Min[2] = {}, Max[2] = {}; // thousandths of a millivolt
};

// The extremes of a span of samples, per channel; Min > Max for none.
struct TExtremesPair {
    std::uint8_t RawMin[2] = {255, 255}, RawMax[2] = {0, 0};
    std::int64_t Min[2] = {INT64_MAX, INT64_MAX}, Max[2] = {INT64_MIN, INT64_MIN};
    bool Empty() const { return Min[0] > Max[0]; }
    void Take(const TExtremesPair& O);
};

// The facts of the whole recording.
struct TLibraryFacts {
    std::uint64_t Bytes = 0, Samples = 0;
    TRecordCounts Records;
};

// A recording opened in place: its index made by one pass, then any part read from the file by
// positioned reads from the nearest block start. Every const call may run on several threads.
class TRecording {
public:
    // Samples a block summarises; the index takes about 72 bytes a block.
    static constexpr std::uint64_t BlockSamples = 8192;
    // Blocks each summary of the level above takes.
    static constexpr std::size_t LevelFanout = 16;

    // Opens and indexes Name, or takes its index from Cache's entry and leaves one there; raises
    // EInOutError (the system's code) when it cannot be opened or read, ECANCELED when Progress
    // returns false.
    using TProgress = std::function<bool(std::uint64_t Done, std::uint64_t Total)>;
    TRecording(const std::string& Name, const TProgress& Progress,
               const TCachePlace* Cache = nullptr);
    ~TRecording();
    TRecording(const TRecording&) = delete;
    TRecording& operator=(const TRecording&) = delete;

    const std::string& Name() const { return FName; }
    const TLibraryFacts& Facts() const { return FFacts; }
    std::uint64_t Samples() const { return FFacts.Samples; }

    // The raw samples of [From, From + Count): channel 0, 1, or 2 for both interleaved.
    void ReadSamples(std::uint64_t From, std::uint64_t Count, int Channel, std::uint8_t* Out) const;
    void ReadMillivolts(std::uint64_t From, std::uint64_t Count, int Channel, double* Out) const;
    // The extremes of [From, To), from the summaries and the blocks at its edges.
    TExtremesPair Extremes(std::uint64_t From, std::uint64_t To) const;
    // The extremes of the spans Edges[c] <= i < Edges[c + 1] (Edges rising): whole blocks from
    // the summaries, and each block that an edge cuts decoded once for all its spans.
    std::vector<TExtremesPair> Envelope(const std::vector<std::uint64_t>& Edges) const;
    // Feeds [From, To) to Output from the block that holds From, telling Progress (if any) of the
    // bytes read of those the range's blocks take; false when Progress asked to stop.
    bool DecodeInto(std::uint64_t From, std::uint64_t To, TOutput& Output,
                    const TProgress& Progress) const;
    // Whether Name is the file this recording reads, however spelt, even one renamed since.
    bool SameFileAs(const std::string& Name) const;

    struct TChange {
        std::uint64_t Sample;
        ChannelCalibration Calibration;
    };
    // The entries of channel C's calibration table: in force at sample 0, then each change.
    std::uint64_t CalibrationCount(int C) const { return FTableEntries[C]; }
    std::vector<TChange> Calibrations(int C, std::uint64_t First, std::uint64_t Count) const;

    // The index's own bytes, for the rule that it stays a small part of the recording.
    std::size_t IndexBytes() const;

private:
    void Index(const TProgress& Progress, const TCachePlace* Cache);
    void Build(const TProgress& Progress);
    // The summaries above the blocks, and the changes before each group of blocks.
    void Derive();
    // Whether block K of an index from the cache is what the file holds there.
    bool BlockHolds(std::size_t K) const;
    // Decodes the samples [From, To) into Sink, starting at the block that holds From.
    template <class TSink> void Decode(std::uint64_t From, std::uint64_t To, TSink& Sink) const;
    // The summary of blocks [First, Last) at Level (0 the blocks themselves).
    void TakeLevels(std::uint64_t First, std::uint64_t Last, TExtremesPair& Into) const;

    std::string FName;
    int FFd = -1;
    std::uint64_t FBytes = 0; // the size at open: a recording that grows reads as it was
    TLibraryFacts FFacts;
    std::vector<TBlockSummary> FBlocks;
    std::vector<std::vector<TExtremesPair>> FLevels; // FLevels[L] summarises 16^(L+1) blocks
    // Changes before each group of LevelFanout blocks, per channel: where a table entry's block is.
    std::vector<std::uint64_t> FChangesBefore[2];
    std::uint64_t FTableEntries[2] = {1, 1};
};

} // namespace tracetext
