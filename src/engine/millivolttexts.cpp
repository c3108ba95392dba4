#include "engine/millivolttexts.h"

namespace tracetext {

void TMillivoltTexts::Prepare(const ChannelCalibration& Calibration, char Separator) {
    if (FCalibration.Scale != Calibration.Scale || FSeparator != Separator) {
        // A new generation outdates every text at once.
        FCalibration = Calibration;
        FSeparator = Separator;
        FStep = StepInQuarterThousandths(Calibration.Scale);
        FGeneration = (FGeneration + 1) & 0xFFFFFFFF;
        if (FGeneration == 0) {
            for (std::uint64_t& Tag : FTags)
                Tag = 0;
            FGeneration = 1;
        }
        FMissing = 256;
    } else if (FCalibration.Offset != Calibration.Offset) {
        // The window of distances moves; only the places it leaves and enters change.
        const int Old = FCalibration.Offset, New = Calibration.Offset;
        FCalibration.Offset = Calibration.Offset;
        auto Unmade = [this](int D) { return FTags[Place(D)] != TagOf(D); };
        const int Moved = New > Old ? New - Old : Old - New;
        if (Moved >= 256) {
            FMissing = 0;
            for (int S = 0; S < 256; ++S)
                FMissing += Unmade(Distance(static_cast<std::uint8_t>(S))) ? 1 : 0;
        } else {
            // An entering distance takes the place of one 256 away.
            for (int K = 0; K < Moved; ++K) {
                const int Entering = New > Old ? -New + K : 255 - New - K;
                const int Leaving = New > Old ? Entering + 256 : Entering - 256;
                FMissing += (Unmade(Entering) ? 1 : 0) - (Unmade(Leaving) ? 1 : 0);
            }
        }
    } else {
        return;
    }
    // Channel A never has sample 0; made now, it lets that channel's texts become complete.
    Ensure(0);
}

void TMillivoltTexts::Make(std::uint8_t Sample) {
    const int D = Distance(Sample);
    FTags[Place(D)] = TagOf(D);
    --FMissing;
    const std::int64_t N =
        FStep >= 0 ? ThousandthsOfSteps(D, FStep) : MillivoltThousandths(Sample, FCalibration);
    TText& T = FTexts[Place(D)];
    T.Length = static_cast<std::uint8_t>(PutMillivoltText(T.Text, N, FSeparator) - T.Text);
}

void TMillivoltTexts::MakeMissing(const std::uint16_t* Words, std::size_t Count, int Shift) {
    constexpr std::size_t Part = 256;
    std::uint8_t List[Part];
    for (std::size_t At = 0; At < Count && FMissing > 0; At += Part)
        MakeMissing(List,
                    ListMissing(Words + At, Count - At < Part ? Count - At : Part, Shift, List));
}

std::size_t TMillivoltTexts::ListMissing(const std::uint16_t* Words, std::size_t Count, int Shift,
                                         std::uint8_t* List) {
    // Locals, since stores through the byte-sized list could alias the members. Every sample is
    // written to the list, and the count moves on a miss only.
    const int Offset = FCalibration.Offset;
    const std::uint64_t Generation = FGeneration << 32;
    std::uint64_t* const Tags = FTags;
    std::size_t Listed = 0;
    for (std::size_t I = 0; I < Count; ++I) {
        const auto Sample = static_cast<std::uint8_t>(Words[I] >> Shift);
        const int D = Sample - Offset;
        const std::uint64_t Tag = Generation | static_cast<std::uint32_t>(D);
        List[Listed] = Sample;
        Listed += Tags[Place(D)] != Tag ? 1 : 0;
        Tags[Place(D)] = Tag;
    }
    return Listed;
}

void TMillivoltTexts::MakeMissing(const std::uint8_t* List, std::size_t Count) {
    if (FStep < 0) {
        for (std::size_t I = 0; I < Count; ++I)
            Make(List[I]);
        return;
    }
    // The common case in locals, since the texts' byte stores could alias the members.
    const int Offset = FCalibration.Offset;
    const std::int64_t Step = FStep;
    const char Separator = FSeparator;
    TText* const Texts = FTexts;
    for (std::size_t I = 0; I < Count; ++I) {
        const int D = List[I] - Offset;
        TText& T = Texts[Place(D)];
        T.Length = static_cast<std::uint8_t>(
            PutMillivoltText(T.Text, ThousandthsOfSteps(D, Step), Separator) - T.Text);
    }
    FMissing -= static_cast<int>(Count);
}

} // namespace tracetext
