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

    // Makes Calibration and Separator current. Until they change, the other calls use them.
    void Prepare(const ChannelCalibration& Calibration, char Separator);
    // Whether every sample's text is made.
    bool Complete() const { return FMissing == 0; }
    // Makes the text of Sample unless it is made.
    void Ensure(std::uint8_t Sample) {
        if (FTags[Place(Distance(Sample))] != TagOf(Distance(Sample))) Make(Sample);
    }
    // Marks Sample as made and lists it at List[Count], moving Count on only if it was missing:
    // a pass over many samples then has no branch to mispredict. Make makes the listed texts.
    void Claim(std::uint8_t Sample, std::uint8_t* List, std::size_t& Count) {
        const int D = Distance(Sample);
        std::uint64_t& Tag = FTags[Place(D)];
        List[Count] = Sample;
        Count += Tag != TagOf(D) ? 1 : 0;
        Tag = TagOf(D);
    }
    void Make(std::uint8_t Sample);
    // Writes the text of Sample, which must be made, at P, storing TextBytes bytes.
    char* Put(char* P, std::uint8_t Sample) const {
        const TText& T = FTexts[Place(Distance(Sample))];
        std::memcpy(P, T.Text, TextBytes); // one fixed-size move
        return P + T.Length;
    }

private:
    struct TText {
        char Text[TextBytes];
        std::uint8_t Length;
    };

    int Distance(std::uint8_t Sample) const { return Sample - FCalibration.Offset; }
    // Distances modulo 256: the 256 samples of one offset never share a place.
    static std::uint8_t Place(int Distance) { return static_cast<std::uint8_t>(Distance); }
    // The scale's generation and the distance whose text is at a place; tag 0 is none.
    std::uint64_t TagOf(int Distance) const {
        return FGeneration << 32 | static_cast<std::uint32_t>(Distance);
    }

    ChannelCalibration FCalibration{0, 0.0};
    char FSeparator = 0;     // matches no separator: the first Prepare starts a generation
    std::int64_t FStep = -1; // ExactStep of the scale
    std::uint64_t FGeneration = 0;
    int FMissing = 256; // samples of the current calibration whose texts are not made
    std::uint64_t FTags[256] = {};
    TText FTexts[256];
};

} // namespace tracetext
