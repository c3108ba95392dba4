#pragma once

#include "engine/blockoutput.h"
#include "engine/calibration.h"
#include "engine/exportoptions.h"
#include "engine/lineformat.h"
#include "engine/millivolttexts.h"
#include "engine/numbertext.h"
#include "engine/sampletime.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tracetext {

// Bytes per block written to the output file by default.
inline constexpr std::size_t OutputBlockBytes = 128;

// Owns the output text file of a run and writes one line per data word.
class TLineWriter {
public:
    // A file still open when it goes is closed, any failure swallowed.
    explicit TLineWriter(std::size_t BlockSize = OutputBlockBytes);
    TLineWriter(const TLineWriter&) = delete;
    TLineWriter& operator=(const TLineWriter&) = delete;

    // Creates the named file anew; raises EInOutError when it cannot.
    void CreateOutput(const std::string& FileName);
    // Writes to standard output instead of a named file; it is flushed but never closed.
    void UseStandardOutput();
    // Takes over Fd, a file open for writing, as the output; CloseOutput closes it.
    void AdoptOutput(int Fd);
    // Full blocks written on a thread of their own, as TBlockOutput::UseWriterThread.
    void UseWriterThread(std::size_t SlotBytes = TBlockOutput::RingSlotBytes,
                         std::size_t Slots = TBlockOutput::RingSlots) {
        FOutput.UseWriterThread(SlotBytes, Slots);
    }
    // What the lines hold and how their columns are written, ExportMode among them.
    void SetLineOptions(const TExportOptions& Lines);
    const TExportOptions& LineOptions() const { return FLines; }
    // The window's run: the lines its four lists choose by index, the decimal list setting the
    // process-wide DecimalSeparator that the lines then read.
    void ApplyLineOptions(std::int32_t DataFormat, std::int32_t ExportSource,
                          std::int32_t ColumnSeparatorIndex, std::int32_t DecimalSeparatorIndex);
    // Writes the line ExportMode calls for; raises EInOutError when a block write failed meanwhile.
    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB);
    // Writes the lines of the data words at the front of Words, up to the first marker, and
    // returns how many it wrote: the same bytes and errors as WriteDataLine word by word.
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB);
    // Writes what the buffer holds and closes the file; raises EInOutError when either fails.
    void CloseOutput();

    // The sample number of the next line, for the index and time columns, once the output is
    // open: a range's first sample keeps its number in the recording.
    void SetFirstLineNumber(std::uint64_t Number) { FLineNumber = Number; }
    // At most Lines lines (a header included) per file: the line after a full file goes to the
    // file that NextPart opens, once the full one is written out and closed. NextPart raises
    // when it cannot open one; the header is repeated at the top of each file.
    void SetSplit(std::uint64_t Lines, std::function<int()> NextPart);
    // A line naming the columns of ExportMode; nothing for a mode that writes nothing.
    void WriteHeader();
    // The header names each channel's smallest and largest value, for rows that reduce samples.
    void SetReducedHeader(bool On) { FReducedHeader = On; }
    // Writes a line the caller made, CR LF included, counted for the split as any line.
    void WriteLine(const char* Text, std::size_t Length);

    std::int32_t ExportMode() const { return FExportMode; }
    bool IsOpen() const { return FOutput.IsOpen(); }

    // Room for the longest line (index, two millivolt texts, separators, CR LF) plus the slack
    // that fixed-size copies of the texts may write past a text's end. A run writes straight
    // into the block only while this much room is left.
    static constexpr std::size_t MaxLine =
        MaxUnsignedText + 1 + 2 * TMillivoltTexts::TextBytes + 1 + 2;

private:
    // The same with a time column, which only the general path writes.
    static constexpr std::size_t MaxTimedLine = MaxLine + TSampleTime::MaxText + 1;
    // Words a run handles at a time: the texts they lack are made before their lines.
    static constexpr std::size_t RunChunkWords = 256;
    // Brings the texts the line format uses up to the calibrations.
    void PrepareCaches(const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB);
    // The line of one data word, CR LF included, in Format; its texts must be made.
    template <TLineFormat Format>
    char* FormatLine(char* P, std::uint8_t A, std::uint8_t B, const TMillivoltTexts::TView& TextsA,
                     const TMillivoltTexts::TView& TextsB);
    // A run of data words' lines in Format, in the steps below; the general path word by word
    // where a line cannot go straight into the block.
    template <TLineFormat Format>
    std::size_t WriteRun(const std::uint16_t* Words, std::size_t Count,
                         const ChannelCalibration& CalibrationA,
                         const ChannelCalibration& CalibrationB);
    std::size_t WriteWordByWord(const std::uint16_t* Words, std::size_t Count,
                                const ChannelCalibration& CalibrationA,
                                const ChannelCalibration& CalibrationB);
    struct TRun;
    // Points the run at the output's current block, whose fill goes stale.
    void TakeBlock(TRun& Run);
    // Makes the texts that the data words at the front of Words lack, up to the first marker,
    // and returns how many words it looked at: all Count when nothing was missing.
    template <TLineFormat Format>
    std::size_t MakeChunkTexts(const std::uint16_t* Words, std::size_t Count);
    // The lines of the run's words up to End or a marker, through the fastest view of the texts
    // that holds. These three inline steps become one loop in WriteRun, the run's state in
    // registers.
    template <TLineFormat Format> void WriteChunk(TRun& Run, std::size_t End);
    template <TLineFormat Format, class TView>
    void WriteLines(TRun& Run, std::size_t End, const TView& TextsA, const TView& TextsB);
    // As many lines as surely fit in the block without a check of the room, up to End.
    template <TLineFormat Format, class TView>
    void PutFittingLines(TRun& Run, std::size_t End, const TView& TextsA, const TView& TextsB);
    // Starts a run's output on Fd, closed by CloseOutput when Owned.
    void Begin(int Fd, bool Owned);
    // Writes out and closes the full file of a split output and opens the next one.
    void NextPart();
    void PutHeader();

    TBlockOutput FOutput;
    TExportOptions FLines;
    std::int32_t FExportMode = -1; // FLines' own, kept for the lines' dispatch
    bool FHeader = false;
    bool FReducedHeader = false;
    std::uint64_t FLineNumber = 0; // data lines written, across the files of a split output
    std::uint64_t FSplitLines = 0; // lines per file, 0 for no split
    std::uint64_t FLinesInPart = 0;
    std::function<int()> FNextPart;
    std::unique_ptr<TMillivoltTexts[]> FTexts; // channel A, channel B
};

} // namespace tracetext
