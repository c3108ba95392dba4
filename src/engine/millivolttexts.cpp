#include "engine/millivolttexts.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace tracetext {

// The slots are left unset: a slot's tags are cleared when its first scale comes, so the memory
// of slots no scale took is never touched.
TMillivoltTexts::TMillivoltTexts()
    : FSlots(std::make_unique_for_overwrite<TSlot[]>(KeptScales)), FTags(FSlots[0].Tags),
      FTexts(FSlots[0].Texts) {}

void TMillivoltTexts::Prepare(const ChannelCalibration& Calibration, char Separator) {
    if (FCurrent->Scale != Calibration.Scale || FCurrent->Separator != Separator ||
        FCurrent->Generation == 0)
        Select(Calibration.Scale, Separator);
    // The texts stay filed by distance: a new offset only looks at other places.
    FCurrent->Offset = Calibration.Offset;
}

void TMillivoltTexts::Select(double Scale, char Separator) {
    // A scale that is no whole number of quarter thousandths a step is kept by its value.
    const std::int64_t Step = StepInQuarterThousandths(Scale);
    TScale* Kept = nullptr;
    TScale* Oldest = FScales;
    for (TScale& S : FScales) {
        if (S.Generation != 0 && S.Separator == Separator && S.Step == Step &&
            (Step >= 0 || S.Scale == Scale)) {
            Kept = &S;
            break;
        }
        if (S.LastUse < Oldest->LastUse) Oldest = &S;
    }
    TScale& S = Kept != nullptr ? *Kept : *Oldest;
    TSlot& Slot = FSlots[static_cast<std::size_t>(&S - FScales)];
    if (Kept == nullptr) {
        // A new generation outdates the slot's texts at once.
        S.Scale = Scale;
        S.Step = Step;
        // 256 steps of Step / 4 thousandths each stay below 10^9 whole millivolts.
        S.Short = Step >= 0 && Step * (Places / 2 / 4) < 1000000000000;
        S.Separator = Separator;
        S.Low = 1;
        S.High = 0;
        if (S.Generation == 0 || S.Generation == UINT32_MAX) {
            std::fill(std::begin(Slot.Tags), std::end(Slot.Tags), std::uint64_t{0});
            S.Generation = 1;
        } else {
            ++S.Generation;
        }
    }
    S.LastUse = ++FUses;
    FCurrent = &S;
    FTags = Slot.Tags;
    FTexts = Slot.Texts;
    FGenerationBits = static_cast<std::uint64_t>(S.Generation) << 32;
}

namespace {

// Writes the text of N thousandths and the CR LF behind it.
template <class TText> inline void PutText(TText& T, std::int64_t N, char Separator) {
    T.Length = static_cast<std::uint8_t>(PutMillivoltText(T.Text, N, Separator) - T.Text);
    std::memcpy(T.Text + T.Length, "\r\n", 2);
}

// The digits of Whole < 10^8, one a byte, the last digit in the lowest byte.
inline std::uint64_t ReversedDigits(std::uint64_t Whole) {
    return __builtin_bswap64(detail::EightDigits(static_cast<std::uint32_t>(Whole)));
}

// A byte biased by 256 - 10 carries into the next from 10 up.
constexpr std::uint64_t DigitBias = 0xF6F6F6F6F6F6F6F6ULL;
// What AddDigits adds for Whole < 10^8.
inline std::uint64_t BiasedDigits(std::uint64_t Whole) {
    return ReversedDigits(Whole) + DigitBias;
}
// Reversed digits plus BiasedDigits' with every carry at once: a byte that did not carry (its top
// bit set) loses the bias again.
inline std::uint64_t AddDigits(std::uint64_t Reversed, std::uint64_t BiasedAdd) {
    constexpr std::uint64_t Ones = 0x0101010101010101ULL;
    const std::uint64_t Sum = Reversed + BiasedAdd;
    return Sum - ((Sum >> 7) & Ones) * 0xF6;
}

// Writes the text of the whole millivolts' Reversed digits and a Fraction of thousandths, a minus
// before them when Minus, as PutMillivoltText lays it out, and the CR LF behind it.
template <class TText>
inline void PutDigitsText(TText& T, bool Minus, std::uint64_t Reversed, std::uint32_t Fraction,
                          char Separator) {
    char* P = T.Text;
    *P = '-';
    P += Minus ? 1 : 0;
    const std::uint64_t InOrder = __builtin_bswap64(Reversed);
    const int Zeros = std::countr_zero(InOrder | std::uint64_t{1} << 56) & ~7;
    const std::uint64_t Text = (InOrder | detail::AsciiDigits) >> Zeros;
    std::memcpy(P, &Text, 8);
    P += 8 - Zeros / 8;
    const std::uint32_t FractionText =
        static_cast<std::uint8_t>(Separator) | detail::FractionTexts.Digits[Fraction];
    std::memcpy(P, &FractionText, 4);
    P += detail::FractionTexts.Length[Fraction];
    std::memcpy(P, "\r\n", 2);
    T.Length = static_cast<std::uint8_t>(P - T.Text);
}

} // namespace

void TMillivoltTexts::MakeAll() {
    const int Low = -FCurrent->Offset, High = 255 - FCurrent->Offset;
    const TRows Rows = MissingRows(Low, High);
    if (FCurrent->Step >= 0) {
        // The distances from 0 up first: a negative one whose opposite is among them is that
        // text behind a minus sign, since the rounding is the same on both sides of 0.
        for (int P = 0; P < Rows.Count; ++P)
            MakeRun(std::max(Rows.From[P], 0), Rows.To[P], false);
        for (int P = 0; P < Rows.Count; ++P) {
            if (Rows.From[P] > -1) continue;
            const int First = -std::min(Rows.To[P], -1), Last = -Rows.From[P];
            MakeOpposites(First, std::min(Last, High));
            MakeRun(std::max(First, High + 1), Last, true);
        }
    } else {
        for (int P = 0; P < Rows.Count; ++P)
            MakeEach(Rows.From[P], Rows.To[P]);
    }
    TakeInMade(Low, High);
}

TMillivoltTexts::TRows TMillivoltTexts::MissingRows(int Low, int High) const {
    const TScale& S = *FCurrent;
    TRows Rows;
    if (S.Low > S.High || S.High < Low || High < S.Low) {
        Rows.Add(Low, High);
    } else {
        if (Low < S.Low) Rows.Add(Low, S.Low - 1);
        if (S.High < High) Rows.Add(S.High + 1, High);
    }
    return Rows;
}

void TMillivoltTexts::MakeOpposites(int First, int Last) {
    // Locals, since the texts' byte stores could alias the members.
    const std::int64_t Step = FCurrent->Step;
    const std::uint64_t Generation = FGenerationBits;
    std::uint64_t* const Tags = FTags;
    TText* const Texts = FTexts;
    for (int A = First; A <= Last; ++A) {
        const TText& Opposite = Texts[Place(A)];
        TText& T = Texts[Place(-A)];
        // No sign before a 0.
        const int Sign = static_cast<std::int64_t>(A) * Step > 2 ? 1 : 0;
        T.Text[0] = '-';
        std::memcpy(T.Text + Sign, Opposite.Text, TextBytes - 1);
        T.Length = static_cast<std::uint8_t>(Opposite.Length + Sign);
        Tags[Place(-A)] = Generation | static_cast<std::uint32_t>(-A);
    }
}

void TMillivoltTexts::MakeEach(int First, int Last) {
    // Locals, since the texts' byte stores could alias the members.
    const TScale& S = *FCurrent;
    const char Separator = S.Separator;
    const std::uint64_t Generation = FGenerationBits;
    std::uint64_t* const Tags = FTags;
    TText* const Texts = FTexts;
    const int Offset = S.Offset;
    const ChannelCalibration Calibration{static_cast<std::int16_t>(Offset), S.Scale};
    for (int D = First; D <= Last; ++D) {
        Tags[Place(D)] = Generation | static_cast<std::uint32_t>(D);
        PutText(Texts[Place(D)], MillivoltThousandths(D + Offset, Calibration), Separator);
    }
}

void TMillivoltTexts::TakeInMade(int Low, int High) {
    // The made range takes these distances in when it meets them and stays within Places,
    // where no two distances share a place; else it starts anew with them.
    TScale& S = *FCurrent;
    const int Lowest = std::min(S.Low, Low), Highest = std::max(S.High, High);
    if (S.Low > S.High || S.High + 1 < Low || High + 1 < S.Low || Highest - Lowest >= Places) {
        S.Low = Low;
        S.High = High;
    } else {
        S.Low = Lowest;
        S.High = Highest;
    }
}

void TMillivoltTexts::MakeRun(int First, int Last, bool Negative) {
    if (First > Last) return;
    constexpr std::uint64_t E8 = 100000000;
    if (static_cast<std::uint64_t>(ThousandthsOfSteps(Last, FCurrent->Step)) >= (E8 - 1) * 1000) {
        // Whole millivolts of more than one chunk of eight digits: one text at a time.
        MakeRunByText(First, Last, Negative);
        return;
    }
    // Locals, since the texts' byte stores could alias the members.
    const std::int64_t Step = FCurrent->Step;
    const char Separator = FCurrent->Separator;
    const std::uint64_t Generation = FGenerationBits;
    std::uint64_t* const Tags = FTags;
    TText* const Texts = FTexts;
    const int Sign = Negative ? -1 : 1;
    // The whole millivolts' digits: from one distance to the next they grow by the whole
    // millivolts of a step or one more.
    const std::uint64_t StepWhole = static_cast<std::uint64_t>(Step >> 2) / 1000;
    // Unused for a run of one distance, whose step may be wider than eight digits.
    const std::uint64_t Add = BiasedDigits(StepWhole), AddOne = BiasedDigits(StepWhole + 1);
    std::uint64_t Whole = static_cast<std::uint64_t>(ThousandthsOfSteps(First, Step)) / 1000;
    std::uint64_t Reversed = ReversedDigits(Whole);
    for (int A = First; A <= Last; ++A) {
        const auto N = static_cast<std::uint64_t>(ThousandthsOfSteps(A, Step));
        const std::uint64_t NewWhole = N / 1000;
        if (A != First)
            Reversed = AddDigits(Reversed, NewWhole - Whole == StepWhole ? Add : AddOne);
        Whole = NewWhole;
        const int D = Sign * A;
        PutDigitsText(Texts[Place(D)], Negative && N != 0, Reversed,
                      static_cast<std::uint32_t>(N - NewWhole * 1000), Separator);
        Tags[Place(D)] = Generation | static_cast<std::uint32_t>(D);
    }
}

void TMillivoltTexts::MakeRunByText(int First, int Last, bool Negative) {
    // Locals, since the texts' byte stores could alias the members.
    const std::int64_t Step = FCurrent->Step;
    const char Separator = FCurrent->Separator;
    const std::uint64_t Generation = FGenerationBits;
    std::uint64_t* const Tags = FTags;
    TText* const Texts = FTexts;
    const int Sign = Negative ? -1 : 1;
    for (int A = First; A <= Last; ++A) {
        const int D = Sign * A;
        Tags[Place(D)] = Generation | static_cast<std::uint32_t>(D);
        PutText(Texts[Place(D)], ThousandthsOfSteps(D, Step), Separator);
    }
}

void TMillivoltTexts::Make(std::uint8_t Sample) {
    const TScale& S = *FCurrent;
    const int D = Distance(Sample);
    FTags[Place(D)] = TagOf(D);
    Narrow(D);
    PutText(FTexts[Place(D)],
            S.Step >= 0
                ? ThousandthsOfSteps(D, S.Step)
                : MillivoltThousandths(
                      Sample, ChannelCalibration{static_cast<std::int16_t>(S.Offset), S.Scale}),
            S.Separator);
}

void TMillivoltTexts::MakeMissing(const std::uint16_t* Words, std::size_t Count, int Shift) {
    if (Complete()) return;
    if (Count >= FewWords) {
        MakeAll();
        return;
    }
    std::uint8_t List[FewWords];
    MakeMissing(List, ListMissing(Words, Count, Shift, List));
}

std::size_t TMillivoltTexts::ListMissing(const std::uint16_t* Words, std::size_t Count, int Shift,
                                         std::uint8_t* List) {
    // Locals, since stores through the byte-sized list could alias the members. Every sample is
    // written to the list, and the count moves on a miss only.
    const int Offset = FCurrent->Offset;
    const std::uint64_t Generation = FGenerationBits;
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
    const int Offset = FCurrent->Offset;
    for (std::size_t I = 0; I < Count; ++I)
        Narrow(List[I] - Offset);
    if (FCurrent->Step < 0) {
        for (std::size_t I = 0; I < Count; ++I)
            Make(List[I]);
        return;
    }
    // The common case in locals, since the texts' byte stores could alias the members.
    const std::int64_t Step = FCurrent->Step;
    const char Separator = FCurrent->Separator;
    TText* const Texts = FTexts;
    for (std::size_t I = 0; I < Count; ++I) {
        const int D = List[I] - Offset;
        PutText(Texts[Place(D)], ThousandthsOfSteps(D, Step), Separator);
    }
}

} // namespace tracetext
