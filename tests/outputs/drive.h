#pragma once

// An output type driven as a job drives it: begun on a file, fed by the engine's reader and
// decoder, finished.

#include "engine/conversion.h"
#include "engine/exportoptions.h"
#include "engine/reader.h"
#include "outputs/output.h"
#include "support/testsupport.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tracetext::test {

// What the samples are exported as: DataFormat 0 samples, 1 millivolts; ExportSource 0 A, 1 B,
// 2 both; the decimal point the job's own, whatever the process-wide one is.
TExportOptions Export(int DataFormat, int ExportSource, char Column = '\t', char Decimal = '.');
TOutputSettings Settings(int DataFormat, int ExportSource, std::size_t BlockSize = 65536);

// How far the driving of an output came.
enum class TStage { Begin, Feed, Finish, Done };

// Decodes the recording Input, read in blocks of ReaderBlock words, into Output, begun on the file
// "part-1" of Dir (a split's next parts "part-2", ...), and finishes it; each part's bytes.
// On a failure the output is abandoned and the failure raised again; Reached, when given, says
// in which stage.
std::vector<std::string> WriteParts(TOutput& Output, const std::string& Input, const TTempDir& Dir,
                                    int ReaderBlock = BufferWords, TStage* Reached = nullptr);
// The same, all parts in one.
std::string WriteAll(TOutput& Output, const std::string& Input, const TTempDir& Dir,
                     int ReaderBlock = BufferWords);
// The output of the type named Kind that Settings make.
std::string WriteAll(const char* Kind, const TOutputSettings& Settings, const std::string& Input,
                     const TTempDir& Dir, int ReaderBlock = BufferWords);

// Decodes the recording Input, read in blocks of ReaderBlock words, into Sink, which takes the
// decoder's two calls.
template <class TSink>
void DecodeInto(TSink& Sink, const std::string& Input, const TTempDir& Dir,
                int ReaderBlock = BufferWords) {
    WriteFile(Dir.Path("input.rmd"), Input);
    TDecoding Run(ReaderBlock);
    if (!Run.OpenInput(Dir.Path("input.rmd"))) throw std::runtime_error("cannot read the input");
    Run.Begin();
    const bool NoStop = false;
    Run.DecodeInto(Sink, NoStop);
}

// A counter that takes runs only (the text's and the rows' sizes), given the decoder's single
// words as runs of one.
template <class TCounter> class TRunsOnly {
public:
    explicit TRunsOnly(TCounter& Counter) : FCounter(Counter) {}
    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) {
        const auto Word = static_cast<std::uint16_t>(A | B << 8);
        FCounter.WriteDataRun(&Word, 1, CalibrationA, CalibrationB);
    }
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) {
        return FCounter.WriteDataRun(Words, Count, CalibrationA, CalibrationB);
    }

private:
    TCounter& FCounter;
};

// The little-endian number of Count bytes at At.
std::uint64_t Le(const std::string& Bytes, std::size_t At, int Count);

// The block sizes every binary output and the picture are written with: the least the array
// writer takes, around the sizes of a header and a line, and the default.
inline constexpr std::size_t BlockSizes[] = {64, 65, 127, 128, 129, 1000, 65536};
// Reader blocks paired with them, so that the runs the decoder hands over are cut otherwise too.
inline constexpr int ReaderBlocks[] = {1, 3, 7, 64, 100, 999, BufferWords};

} // namespace tracetext::test
