#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tracetext {

// The samples From <= i < To of the recording called Input, counted by a pass over its data
// words that formats nothing; nothing when it cannot be opened (Error says why). Raises
// EInOutError when a read fails.
std::optional<std::uint64_t> CountSamples(const std::string& Input, std::uint64_t From,
                                          std::uint64_t To, int& Error);

// The least N for which one row per N of Samples samples gives at most Rows rows, a header
// among them when Header is given; at least 1. Rows leaves room for a row after the header.
std::uint64_t ReduceFor(std::uint64_t Samples, std::uint64_t Rows, bool Header);

} // namespace tracetext
