#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tracetext {

// The names of a split's parts, made and recognised here alone: the output's name with "-" and
// the part's number before its extension, "rec.txt" giving "rec-1.txt", ... The numbers are
// zero-padded to one width per split, that of its number of parts, so that a sort by name is
// the parts' order ("rec-001.txt" ... "rec-715.txt"); a number never loses a digit to the width.
class TPartNames {
public:
    // The parts of Output, numbered with at least Width digits.
    explicit TPartNames(const std::string& Output, unsigned Width = 1);
    // Around Stem and Ext as given: names, or the file layer's keys of them.
    TPartNames(std::string Stem, std::string Ext, unsigned Width = 1);

    std::string Name(std::uint64_t Part) const;
    unsigned Width() const { return FWidth; }
    // The number of the part Name is at any width, this version's or an earlier one's
    // ("rec-7.txt", "rec-07.txt", "rec-007.txt" are all part 7); nothing when Name is no part.
    std::optional<std::uint64_t> Number(std::string_view Name) const;

    // The width of a split of Parts parts: the digits of Parts.
    static unsigned WidthFor(std::uint64_t Parts);

    // The most digits a part's number is written with.
    static constexpr unsigned MostWidth = 20;

private:
    std::string FStem, FExt;
    unsigned FWidth;
};

} // namespace tracetext
