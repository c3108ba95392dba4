#pragma once

#include "cli/options.h"

namespace tracetext {

// --info: the facts of every input on standard output, in the order of the inputs; the exit
// status.
int RunInfo(const TOptions& Options);

} // namespace tracetext
