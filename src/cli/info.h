#pragma once

#include "cli/options.h"
#include "outputs/facts.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tracetext {

// The facts as a block of lines, or as one JSON object on a line, for the input called Name.
std::string FactsText(const std::string& Name, const TRecordingFacts& Facts,
                      const TOptions& Options);
std::string FactsJson(const std::string& Name, const TRecordingFacts& Facts,
                      const TOptions& Options);

} // namespace tracetext
