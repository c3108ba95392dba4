#pragma once

#include "engine/lineformat.h"

#include <string>

namespace tracetext {

// The first line naming the columns of Format, CR LF included: "index", "t[s]", then A[mV] and
// B[mV] (or [samples]); with Reduced each channel's smallest and largest, A_min[mV],
// A_max[mV], ... Names without spaces, so that no separator can be taken for a column's end.
std::string HeaderLine(TLineFormat Format, bool Index, bool Time, char Separator,
                       bool Reduced = false);

} // namespace tracetext
