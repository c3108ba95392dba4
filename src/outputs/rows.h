#pragma once

#include "engine/reducer.h"
#include "outputs/output.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tracetext {

// Rows of each exported channel's least and greatest value over Reduce samples each, as text
// lines (the first sample's number and time when asked for) or as an npy array.
std::unique_ptr<TOutput> MakeTextRows(const TOutputSettings& Settings);
std::unique_ptr<TOutput> MakeNpyRows(const TOutputSettings& Settings);

// Writes the text line of Row, CR LF included, at P, which has room for 256 bytes; the end of
// what it wrote.
char* PutRowLine(char* P, const TRowReducer::TRow& Row, const TExportOptions& Export);
// The bytes PutRowLine writes for Row.
std::uint64_t RowLineBytes(const TRowReducer::TRow& Row, const TExportOptions& Export);

// The bytes of the text rows Settings ask for, reckoned by the rule the rows are written with:
// fed as the output would be.
class TRowsSize {
public:
    explicit TRowsSize(const TOutputSettings& Settings);

    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) {
        return FRows.WriteDataRun(Words, Count, CalibrationA, CalibrationB);
    }
    // Ends the count: the bytes of all rows and headers, and the files they take.
    void Finish();
    std::uint64_t Bytes() const { return FBytes; }
    std::uint64_t Parts() const { return FParts; }

private:
    const TOutputSettings& FSettings;
    TRowReducer FRows;
    std::uint64_t FCount = 0;
    std::uint64_t FBytes = 0;
    std::uint64_t FParts = 1;
};

} // namespace tracetext
