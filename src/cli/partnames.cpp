/*
 * Makes and reads the names of a split's parts: stem, dash, zero-padded number, extension. Name
 * pads to the width fixed at construction, Number reads any width back, and WidthFor gives the
 * width a count of parts needs.
 */
#include "cli/partnames.h"

#include "engine/filename.h"

#include <utility>

namespace tracetext {

// The stem is Output less its extension: "rec.txt" gives "rec" and ".txt".
TPartNames::TPartNames(const std::string& Output, unsigned Width)
    : TPartNames(Output.substr(0, Output.size() - FileExtension(Output).size()),
                 std::string(FileExtension(Output)), Width) {}

// Width is clamped to 1..MostWidth, so 0 gives 1.
TPartNames::TPartNames(std::string Stem, std::string Ext, unsigned Width)
    : FStem(std::move(Stem)), FExt(std::move(Ext)), FWidth(Width < 1           ? 1
                                                           : Width > MostWidth ? MostWidth
                                                                               : Width) {}

std::string TPartNames::Name(std::uint64_t Part) const {
    const std::string Digits = std::to_string(Part);
    // At width 3, part 7 takes two zeros ("rec-007.txt"); a number longer than the width takes
    // none.
    const std::size_t Zeros = Digits.size() < FWidth ? FWidth - Digits.size() : 0;
    return FStem + "-" + std::string(Zeros, '0') + Digits + FExt;
}

std::optional<std::uint64_t> TPartNames::Number(std::string_view Name) const {
    const std::size_t Fixed = FStem.size() + 1 + FExt.size();
    // Between the stem's dash and the extension there must be 1 to MostWidth characters.
    if (Name.size() <= Fixed || Name.size() > Fixed + MostWidth ||
        Name.compare(0, FStem.size(), FStem) != 0 || Name[FStem.size()] != '-' ||
        Name.compare(Name.size() - FExt.size(), FExt.size(), FExt) != 0)
        return std::nullopt;
    std::uint64_t Value = 0;
    for (const char C : Name.substr(FStem.size() + 1, Name.size() - Fixed)) {
        const auto Digit = static_cast<std::uint64_t>(C - '0');
        // Refuses a non-digit, or a value that would pass 2^64 - 1 once multiplied and added to.
        if (C < '0' || C > '9' || Value > (~std::uint64_t{0} - Digit) / 10) return std::nullopt;
        Value = Value * 10 + Digit;
    }
    // Numbering starts at 1, so "rec-000.txt" is no part.
    if (Value == 0) return std::nullopt;
    return Value;
}

unsigned TPartNames::WidthFor(std::uint64_t Parts) {
    unsigned Width = 1;
    // 715 gives 3: two divisions before it drops below 10.
    for (; Parts >= 10; Parts /= 10)
        ++Width;
    return Width;
}

} // namespace tracetext
