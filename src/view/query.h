#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tracetext::view {

// The parameters of a request's query, decoded: at most MaxParameters names of small letters,
// each given once, with values of at most MaxValue bytes; anything else is no query.
class TQuery {
public:
    static constexpr std::size_t MaxParameters = 16;
    static constexpr std::size_t MaxValue = 64;

    static std::optional<TQuery> Parse(std::string_view Text);

    bool Has(const std::string& Name) const { return FValues.count(Name) != 0; }
    // The value of Name, or Default when it is not given.
    std::string Text(const std::string& Name, const std::string& Default = "") const;
    // Whether every name given is one of Known (a list of names each followed by a space).
    bool OnlyNames(std::string_view Known) const;

private:
    std::map<std::string, std::string> FValues;
};

// A count or sample number: decimal digits only, no sign, at most Most; nothing otherwise.
std::optional<std::uint64_t> ParseNumber(const std::string& Text, std::uint64_t Most);

} // namespace tracetext::view
