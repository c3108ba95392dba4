#pragma once

#include <cstdint>
#include <type_traits>

namespace tracetext {

// A data word carries a sample of each channel; a word whose low byte is 0 starts a record.
constexpr bool IsDataWord(std::uint16_t Word) {
    return (Word & 0xFF) != 0;
}

// The line formats by their ExportMode numbers: the data format index (0 samples, 1 millivolts)
// OR twice the export source index (0 channel A, 1 channel B, 2 both). None writes nothing.
enum class TLineFormat : std::int32_t {
    None = -1,
    SamplesA = 0,
    MillivoltsA = 1,
    SamplesB = 2,
    MillivoltsB = 3,
    SamplesBoth = 4,
    MillivoltsBoth = 5,
};

// The format ExportMode selects; None for any value that selects none.
constexpr TLineFormat LineFormatOf(std::int32_t ExportMode) {
    return ExportMode >= 0 && ExportMode <= 5 ? static_cast<TLineFormat>(ExportMode)
                                              : TLineFormat::None;
}
constexpr bool InMillivolts(TLineFormat F) {
    return F != TLineFormat::None && (static_cast<std::int32_t>(F) & 1) != 0;
}
constexpr bool WritesA(TLineFormat F) {
    return F != TLineFormat::None && F != TLineFormat::SamplesB && F != TLineFormat::MillivoltsB;
}
constexpr bool WritesB(TLineFormat F) {
    return static_cast<std::int32_t>(F) >= 2;
}

template <TLineFormat F> using TLineFormatConstant = std::integral_constant<TLineFormat, F>;

// Calls Do with ExportMode's format as a compile-time constant: the one place where the
// formats are told apart at run time, for the single line and the run alike.
template <class TDo> decltype(auto) DispatchLineFormat(std::int32_t ExportMode, TDo&& Do) {
    switch (LineFormatOf(ExportMode)) {
    case TLineFormat::SamplesA:
        return Do(TLineFormatConstant<TLineFormat::SamplesA>{});
    case TLineFormat::MillivoltsA:
        return Do(TLineFormatConstant<TLineFormat::MillivoltsA>{});
    case TLineFormat::SamplesB:
        return Do(TLineFormatConstant<TLineFormat::SamplesB>{});
    case TLineFormat::MillivoltsB:
        return Do(TLineFormatConstant<TLineFormat::MillivoltsB>{});
    case TLineFormat::SamplesBoth:
        return Do(TLineFormatConstant<TLineFormat::SamplesBoth>{});
    case TLineFormat::MillivoltsBoth:
        return Do(TLineFormatConstant<TLineFormat::MillivoltsBoth>{});
    case TLineFormat::None:
        break;
    }
    return Do(TLineFormatConstant<TLineFormat::None>{});
}

} // namespace tracetext
