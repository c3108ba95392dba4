#pragma once

#include "engine/calibration.h"
#include "engine/calibrationvalues.h"
#include "engine/sampletime.h"
#include "outputs/output.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tracetext {

// The time of Samples samples at Rate with two decimals more than the time column has, trailing
// zeros dropped: in s from one second up, else in ms or µs, with Separator; the title's, and
// --info's.
std::string DurationText(const TSampleTime& Rate, std::uint64_t Samples, char Separator);
// The same in seconds, with a point: a JSON number.
std::string DurationSeconds(const TSampleTime& Rate, std::uint64_t Samples);

// A picture of a recording as a self-contained SVG document: per panel, each pixel column is a
// band from the least to the greatest value of an equal share of the samples. One pass in
// constant memory: the samples go into fine bins of a power-of-two width that doubles (pairs
// merge) whenever they run out, and the bins are grouped into columns at the end. The same
// calls as TLineWriter's feed it.
class TPictureWriter {
public:
    // Of the settings it takes the size, the title and the first sample, and of the export one
    // panel per channel exported (stacked, sharing the horizontal axis), millivolts or raw
    // samples, the rate (the horizontal axis is time with one) and the decimal separator, which
    // is taken as it is now.
    explicit TPictureWriter(const TOutputSettings& Settings);

    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB);
    // Takes the data words at the front of Words, up to the first marker; how many.
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB);

    // The whole SVG document, once every sample is in.
    std::string Document() const;

    // The least and greatest value of some samples: thousandths of a millivolt as the text
    // output writes them, or raw samples. Min > Max for none.
    struct TExtremes {
        std::int64_t Min, Max;
    };
    // The layout and the binning as the document draws them, for tests and callers that size
    // things.
    std::uint64_t Samples() const { return FSamples; }
    unsigned Columns() const { return FColumns; } // pixel columns of a panel
    int Panels() const { return static_cast<int>(FChannelCount); }
    std::uint64_t BinWidth() const { return FBinWidth; }
    std::size_t BinCount() const { return FBinCount; }
    // What the bins take, which stays the same whatever the length.
    std::size_t BinBytes() const;
    // With at least as many samples as columns: the Columns() + 1 edges (counted from the first
    // sample fed) of the shares the columns draw, column c taking Edges[c] <= i < Edges[c + 1].
    // With fewer, no column edges: every sample is drawn across its share of the columns.
    std::vector<std::uint64_t> ColumnEdges() const;
    // The extremes panel Panel draws: one per column from ColumnEdges, else one per sample.
    std::vector<TExtremes> PanelExtremes(int Panel) const;

    // Calibration changes shown one by one up to this many per channel; past it, only a count.
    static constexpr std::size_t MaxMarks = 50;
    // Fine bins per column: after a doubling they are at least half full, so a column's share is
    // off by at most one bin, under 1/52 of it.
    static constexpr std::size_t BinsPerColumn = 104;
    // The most the bins take: enough for 2% shares up to about 2300 pixels wide with two panels
    // (4500 with one); a wider picture gets fewer bins per column.
    static constexpr std::size_t MaxBinBytes = std::size_t{8} << 20;
    // The largest width and height; larger ones are cut to it.
    static constexpr unsigned MaxSide = 20000;
    // The margins around the panels and between them, in pixels: room for the value labels on
    // the left, the title and a heading above, the time labels and the caption below.
    static constexpr unsigned LeftMargin = 84, RightMargin = 20, TopMargin = 44, BottomMargin = 46,
                              PanelGap = 26;
    // The least panel: wide enough for its heading, tall enough for two value labels apart
    // (ticks at least a fifth of it apart).
    static constexpr unsigned LeastPanelWidth = 146, LeastPanelHeight = 70;
    // The least size drawn legibly; a smaller one is raised to it.
    static constexpr unsigned LeastWidth = LeftMargin + LeastPanelWidth + RightMargin;
    static constexpr unsigned LeastHeight(int Panels) {
        return TopMargin + BottomMargin + static_cast<unsigned>(Panels) * LeastPanelHeight +
               static_cast<unsigned>(Panels - 1) * PanelGap;
    }

private:
    // Raw extremes of a bin's samples under the calibration in force: Min > Max for none.
    struct TRawBin {
        std::uint8_t Min = 255, Max = 0;
    };
    struct TChannel {
        // A bin's extremes are its raw ones under the current calibration, from Epoch on, with
        // the values its samples had under earlier ones: a run only touches two bytes a bin,
        // and values are reckoned when the calibration changes or the picture is drawn.
        std::vector<TRawBin> Raw;
        std::vector<TExtremes> Values; // bins Values.size() on have no earlier values
        std::size_t Epoch = 0;         // the first bin with samples under the current calibration
        std::uint64_t Changes = 0;     // calibration changes met
        std::vector<std::uint64_t> Marks; // the samples where the first MaxMarks + 1 fell
        // The samples' millivolt values under the calibration in force (the defaults before the
        // first sample), each made when first asked for, by the drawing too.
        mutable TThousandthsCache Thousandths;
        const ChannelCalibration& Calibration() const { return Thousandths.Calibration(); }
    };

    // Takes up the calibrations in force for the next samples.
    void Calibrate(const ChannelCalibration& CalibrationA, const ChannelCalibration& CalibrationB);
    // The value of raw sample S under channel C's current calibration.
    std::int64_t Value(const TChannel& C, std::uint8_t S) const;
    // Turns the raw extremes under the current calibration into values, before it changes.
    void Settle(TChannel& C);
    // Merges pairs of bins, doubling their width.
    void Halve();
    // The values of all raw samples under C's current calibration.
    const std::int64_t* Table(const TChannel& C) const;
    // Bin B's extremes, Values those of Table.
    TExtremes Extremes(const TChannel& C, const std::int64_t* Values, std::size_t B) const;

    TOutputSettings FSettings; // the size cut to the least and greatest, the separator fixed
    unsigned FColumns;
    std::size_t FChannelCount = 0;
    int FSources[2] = {0, 1}; // the channel each panel shows: 0 A, 1 B
    TChannel FChannels[2];
    std::size_t FBinCount;
    std::uint64_t FBinWidth = 1;
    std::size_t FBin = 0;      // the bin being filled
    std::uint64_t FBinEnd = 1; // the sample count at which it is full
    std::uint64_t FSamples = 0;
};

// The picture as an output: drawn once every sample is in, then written whole.
std::optional<std::string> SettleSvg(TOutputRequest& Request);
std::unique_ptr<TOutput> MakeSvg(const TOutputSettings& Settings);

} // namespace tracetext
