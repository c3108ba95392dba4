/*
 * Counts a recording's samples within a range and picks the reduction that fits a row limit.
 * CountSamples runs the ordinary decoder with a sink that only counts, wrapped in a TSampleRange
 * built from From and To. Decoding is skipped when that range starts out done.
 */
#include "cli/samplecount.h"

#include "engine/datarun.h"
#include "engine/decoder.h"
#include "engine/reader.h"
#include "engine/samplerange.h"

namespace tracetext {

namespace {

// Counts the data words it is given and looks at nothing else.
struct TSampleCounter {
    std::uint64_t Samples = 0;
    void WriteDataLine(std::uint8_t, std::uint8_t, const ChannelCalibration&,
                       const ChannelCalibration&) {
        ++Samples;
    }
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration&, const ChannelCalibration&) {
        // The whole run counts, and returning its length moves the decoder past it.
        const std::size_t N = DataRunLength(Words, Count);
        Samples += N;
        return N;
    }
};

} // namespace

std::optional<std::uint64_t> CountSamples(const std::string& Input, std::uint64_t From,
                                          std::uint64_t To, int& Error) {
    TBufferedFile Reader(BufferWords);
    if (!Reader.Open(Input)) {
        Error = Reader.LastError();
        return std::nullopt;
    }
    TDecoderState State;
    BeginDecoding(Reader, State);
    TSampleCounter Counter;
    TSampleRange<TSampleCounter> Range(Counter, From, To);
    if (!Range.Done) DecodeRecords(Reader, State, Range, Range.Done);
    return Counter.Samples;
}

std::uint64_t ReduceFor(std::uint64_t Samples, std::uint64_t Rows, bool Header) {
    const std::uint64_t Room = Rows - (Header ? 1 : 0);
    // This is the ceiling of Samples over Room: 1000 samples, 100 rows and a header give Room 99
    // and N 11, so 91 rows.
    return Samples <= Room ? 1 : (Samples - 1) / Room + 1;
}

} // namespace tracetext
