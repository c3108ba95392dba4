#pragma once

#include "engine/calibration.h"
#include "engine/numbertext.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tracetext {

// The millivolt texts of one channel's samples under its current scale, made on demand. A text
// depends only on the scale and on the sample's distance from the offset, so texts are filed by
// that distance and a new offset keeps most of them.
class TMillivoltTexts {
public:
    // Bytes that Put stores: every text and its slack fit.
    static constexpr std::size_t TextBytes = 20;
    static_assert(TextBytes >= static_cast<std::size_t>(MillivoltTextRoom));

private:
    struct alignas(8) TText { // 24 bytes: an index is a multiply by 3 and a shift
        char Text[TextBytes];
        std::uint8_t Length;
    };
    // Distances modulo 256: the 256 samples of one offset never share a place.
    static std::uint8_t Place(int Distance) { return static_cast<std::uint8_t>(Distance); }

public:
    // Makes Calibration and Separator current. Until they change, the other calls use them.
    void Prepare(const ChannelCalibration& Calibration, char Separator);
    // Whether every sample's text is made.
    bool Complete() const { return FMissing == 0; }
    // Makes the text of Sample unless it is made.
    void Ensure(std::uint8_t Sample) {
        if (FTags[Place(Distance(Sample))] != TagOf(Distance(Sample))) Make(Sample);
    }
    // Makes the missing texts of the samples of the Count words at Words, taken from bit Shift
    // up. Cheaper than Ensure word by word when many are missing: the pass that finds them has
    // no branch to mispredict, and the texts are then made in one loop.
    void MakeMissing(const std::uint16_t* Words, std::size_t Count, int Shift);

    // The made texts, read in a loop that writes lines: a copy of what it needs in locals.
    class TView {
    public:
        explicit TView(const TMillivoltTexts& Texts)
            : FTexts(Texts.FTexts), FOffset(Texts.FCalibration.Offset) {}
        // Writes the text of Sample, which must be made, at P, storing TextBytes bytes.
        char* Put(char* P, std::uint8_t Sample) const {
            const TText& T = FTexts[Place(Sample - FOffset)];
            std::memcpy(P, T.Text, TextBytes); // one fixed-size move
            return P + T.Length;
        }

    private:
        const TText* FTexts;
        int FOffset;
    };

private:
    void Make(std::uint8_t Sample);
    // Marks the samples as made and lists those that were missing; returns how many it listed.
    std::size_t ListMissing(const std::uint16_t* Words, std::size_t Count, int Shift,
                            std::uint8_t* List);
    // Makes the texts of the Count samples that ListMissing listed.
    void MakeMissing(const std::uint8_t* List, std::size_t Count);

    int Distance(std::uint8_t Sample) const { return Sample - FCalibration.Offset; }
    // The scale's generation and the distance whose text is at a place; tag 0 is none.
    std::uint64_t TagOf(int Distance) const {
        return FGeneration << 32 | static_cast<std::uint32_t>(Distance);
    }

    ChannelCalibration FCalibration{0, 0.0};
    char FSeparator = 0;     // matches no separator: the first Prepare starts a generation
    std::int64_t FStep = -1; // StepInQuarterThousandths of the scale
    std::uint64_t FGeneration = 0;
    int FMissing = 256; // samples of the current calibration whose texts are not made
    std::uint64_t FTags[256] = {};
    TText FTexts[256];
};

} // namespace tracetext
