/*
 * Checks HeaderLine against written-out lines and against ExpectedHeader, a separate builder,
 * across every mode, separator and flag mix. Columns come in a fixed order: index, then t[s], then
 * channel A before B. The unit is [mV] or [samples], chosen by InMillivolts. A reduced line names
 * a min and a max column for each channel.
 */
#include "engine/header.h"
#include "engine/lineformat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tracetext;

namespace {

// The header of Format as a list of column names, reckoned apart from the one that writes it.
std::string ExpectedHeader(TLineFormat Format, bool Index, bool Time, char Separator,
                           bool Reduced) {
    if (Format == TLineFormat::None) return "";
    const std::string Unit = InMillivolts(Format) ? "[mV]" : "[samples]";
    std::vector<std::string> Columns;
    if (Index) Columns.push_back("index");
    if (Time) Columns.push_back("t[s]");
    for (const char* Channel : {"A", "B"}) {
        // A single-channel format skips the other channel, so MillivoltsB gives only B columns.
        if (Channel[0] == 'A' ? !WritesA(Format) : !WritesB(Format)) continue;
        if (Reduced) {
            Columns.push_back(std::string(Channel) + "_min" + Unit);
            Columns.push_back(std::string(Channel) + "_max" + Unit);
        } else {
            Columns.push_back(Channel + Unit);
        }
    }
    std::string Line;
    for (const std::string& C : Columns)
        Line += (Line.empty() ? "" : std::string(1, Separator)) + C;
    // Nonempty lines end in CR LF, while the None format gives an empty string with no line end.
    return Line + "\r\n";
}

} // namespace

TEST(HeaderLine, NamesTheColumnsOfALine) {
    EXPECT_EQ(HeaderLine(TLineFormat::MillivoltsBoth, false, false, '\t'), "A[mV]\tB[mV]\r\n");
    EXPECT_EQ(HeaderLine(TLineFormat::SamplesA, true, false, ' '), "index A[samples]\r\n");
    EXPECT_EQ(HeaderLine(TLineFormat::MillivoltsB, true, true, ';'), "index;t[s];B[mV]\r\n");
    EXPECT_EQ(HeaderLine(TLineFormat::SamplesBoth, false, true, ',', true),
              "t[s],A_min[samples],A_max[samples],B_min[samples],B_max[samples]\r\n");
    EXPECT_EQ(HeaderLine(TLineFormat::MillivoltsA, false, false, '\t', true),
              "A_min[mV]\tA_max[mV]\r\n");
    EXPECT_EQ(HeaderLine(TLineFormat::None, true, true, '\t', true), "");
}

TEST(HeaderLine, EveryFormatColumnAndSeparator) {
    for (int Mode = -1; Mode <= 5; ++Mode)
        for (const char Separator : {'\t', ' ', ';', ','})
            for (int Columns = 0; Columns < 8; ++Columns) {
                // Columns packs the three flags as bits: index in bit 0, time in bit 1, reduced in
                // bit 2. For example, 6 asks for time and reduced without index.
                const bool Index = Columns & 1, Time = Columns & 2, Reduced = Columns & 4;
                const TLineFormat Format = LineFormatOf(Mode);
                const std::string Line = HeaderLine(Format, Index, Time, Separator, Reduced);
                EXPECT_EQ(Line, ExpectedHeader(Format, Index, Time, Separator, Reduced))
                    << "mode " << Mode << ", columns " << Columns << ", '" << Separator << "'";
                // No name holds a separator of any kind, so that every reader splits it alike.
                if (Line.empty()) continue;
                for (const char Other : {'\t', ' ', ';', ','}) {
                    if (Other != Separator) {
                        // Finding any other of the four separator characters in the line, even a
                        // space, fails the case.
                        EXPECT_EQ(Line.find(Other), std::string::npos) << Line;
                    }
                }
            }
}
