#pragma once

#include "engine/calibration.h"
#include "engine/numbertext.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tracetext {

// The millivolt texts of one channel's samples, made on demand, for its current scale and the
// scales before it. A text depends only on the scale and on the sample's distance from the
// offset, so texts are filed by that distance: a new offset keeps them, and a return to a kept
// scale makes none.
class TMillivoltTexts {
public:
    // Bytes that Put stores: every text, the CR LF behind it and the slack fit.
    static constexpr std::size_t TextBytes = 20;
    static_assert(TextBytes >= static_cast<std::size_t>(MillivoltTextRoom) &&
                  TextBytes >= static_cast<std::size_t>(MaxMillivoltText) + 2);
    // Scales whose texts are kept, the least recently used making way: an instrument's ranges
    // switched back and forth. Each takes Places x 32 bytes, 16 KiB, so at most 256 KiB a
    // channel and 512 KiB a writer; the memory of a slot that no scale took is never touched.
    static constexpr int KeptScales = 16;
    // Runs of fewer words get only their own samples' texts: a calibration that lasts a few
    // words is not worth all 256.
    static constexpr std::size_t FewWords = 32;

    TMillivoltTexts();

private:
    struct alignas(8) TText { // 24 bytes: an index is a multiply by 3 and a shift
        char Text[TextBytes]; // the text, then CR LF
        std::uint8_t Length;
    };
    // Distances modulo 512, from -256 up: with any offset in the sample range they run from
    // -255 to 255, so the texts of every offset of a scale can be filed at once, and those of one
    // offset lie in a row.
    static constexpr int Places = 512;
    static unsigned Place(int Distance) {
        return static_cast<unsigned>(Distance + Places / 2) & (Places - 1);
    }
    // Texts of at most this many characters, CR LF included, take one 16-byte move.
    static constexpr std::size_t ShortBytes = 16;

public:
    // Makes Calibration and Separator current. Until they change, the other calls use them.
    void Prepare(const ChannelCalibration& Calibration, char Separator);
    // Whether every sample's text is made, as MakeMissing of FewWords words or more leaves
    // them; texts made one by one do not count.
    bool Complete() const {
        return -FCurrent->Offset >= FCurrent->Low && 255 - FCurrent->Offset <= FCurrent->High;
    }
    // Makes the text of Sample unless it is made.
    void Ensure(std::uint8_t Sample) {
        if (FTags[Place(Distance(Sample))] != TagOf(Distance(Sample))) Make(Sample);
    }
    // Makes the missing texts of the samples of the Count words at Words, taken from bit Shift
    // up; from FewWords words on, those of every sample, which completes the texts.
    void MakeMissing(const std::uint16_t* Words, std::size_t Count, int Shift);

    // The made texts, read in a loop that writes lines: a copy of what it needs in locals.
    class TView {
    public:
        explicit TView(const TMillivoltTexts& Texts)
            : FTexts(Texts.FTexts), FOffset(Texts.FCurrent->Offset) {}
        // Writes the text of Sample, which must be made, at P, storing TextBytes bytes.
        char* Put(char* P, std::uint8_t Sample) const {
            const TText& T = FTexts[Place(Sample - FOffset)];
            std::memcpy(P, T.Text, TextBytes); // one fixed-size move
            return P + T.Length;
        }
        // The same with the CR LF that ends a line, in the same move.
        char* PutLast(char* P, std::uint8_t Sample) const {
            const TText& T = FTexts[Place(Sample - FOffset)];
            std::memcpy(P, T.Text, TextBytes);
            return P + T.Length + 2;
        }

    private:
        const TText* FTexts;
        int FOffset;
    };
    // Whether the texts can be read through a TShortView: the scale's texts are short at every
    // offset in the sample range, and the offset is in it.
    bool Short() const {
        return FCurrent->Short && FCurrent->Offset >= 0 && FCurrent->Offset <= Places / 2;
    }
    // The same as TView for Short texts, which lie in a row by sample: no index to wrap, and
    // ShortBytes stored a text.
    class TShortView {
    public:
        explicit TShortView(const TMillivoltTexts& Texts)
            : FTexts(Texts.FTexts + (Places / 2 - Texts.FCurrent->Offset)) {}
        char* Put(char* P, std::uint8_t Sample) const {
            const TText& T = FTexts[Sample];
            std::memcpy(P, T.Text, ShortBytes);
            return P + T.Length;
        }
        char* PutLast(char* P, std::uint8_t Sample) const {
            const TText& T = FTexts[Sample];
            std::memcpy(P, T.Text, ShortBytes);
            return P + T.Length + 2;
        }

    private:
        const TText* FTexts;
    };

private:
    // What decides a kept scale's texts, and which of them are surely made.
    struct TScale {
        double Scale = 0.0;
        std::int64_t Step = -1; // StepInQuarterThousandths of the scale
        // No text of an offset in the sample range, whose distances are at most 256, has more
        // than ShortBytes - 2 characters: a sign, nine whole digits, a separator, three more.
        bool Short = false;
        char Separator = 0;
        int Offset = 0;               // the last one it was prepared with
        std::uint32_t Generation = 0; // of its texts' tags; 0 before its first scale
        std::uint64_t LastUse = 0;    // 0 for never
        // Every distance from Low to High has its text made (none when Low > High); texts made
        // one by one are not counted in, but narrow it when they take a place in it.
        int Low = 1, High = 0;
    };
    struct TSlot {
        std::uint64_t Tags[Places]; // the generation and the distance of the text at a place
        TText Texts[Places];
    };

    // Makes the texts kept for Scale and Separator current, or gives them the least recently
    // used slot, with none made.
    void Select(double Scale, char Separator);
    // Makes the missing texts of every sample of the current offset.
    void MakeAll();
    // Up to two rows of distances, from First to Last each.
    struct TRows {
        int From[2], To[2], Count = 0;
        void Add(int First, int Last) {
            From[Count] = First;
            To[Count++] = Last;
        }
    };
    // The distances from Low to High outside the made range, where texts made one by one are
    // made again.
    TRows MissingRows(int Low, int High) const;
    // Makes the texts of the distances -First to -Last from those of First to Last, made.
    void MakeOpposites(int First, int Last);
    // Makes the texts of the distances First to Last from the calibration's value, as a scale
    // of no whole step needs.
    void MakeEach(int First, int Last);
    // Takes the distances from Low to High, just made, into the made range.
    void TakeInMade(int Low, int High);
    // Makes the texts of the distances First to Last, from 0 up, or of their opposites.
    void MakeRun(int First, int Last, bool Negative);
    // The same one text at a time, for whole millivolts of more than eight digits.
    void MakeRunByText(int First, int Last, bool Negative);
    void Make(std::uint8_t Sample);
    // A text made by itself at distance D may take the place of one in the made range.
    void Narrow(int D) {
        if (FCurrent->Low < D - (Places - 1)) FCurrent->Low = D - (Places - 1);
        if (FCurrent->High > D + (Places - 1)) FCurrent->High = D + (Places - 1);
    }
    // Marks the samples as made and lists those that were missing; returns how many it listed.
    std::size_t ListMissing(const std::uint16_t* Words, std::size_t Count, int Shift,
                            std::uint8_t* List);
    // Makes the texts of the Count samples that ListMissing listed.
    void MakeMissing(const std::uint8_t* List, std::size_t Count);

    int Distance(std::uint8_t Sample) const { return Sample - FCurrent->Offset; }
    // The current texts' generation and a distance; tag 0 is none.
    std::uint64_t TagOf(int Distance) const {
        return FGenerationBits | static_cast<std::uint32_t>(Distance);
    }

    TScale FScales[KeptScales];
    std::unique_ptr<TSlot[]> FSlots; // FScales[I]'s texts are in FSlots[I]
    std::uint64_t FUses = 0;
    // The current scale, and its slot's arrays and generation for the loops that use them.
    TScale* FCurrent = FScales;
    std::uint64_t* FTags;
    TText* FTexts;
    std::uint64_t FGenerationBits = 0; // the generation << 32
};

} // namespace tracetext
