#pragma once

// The size of the terminal the converter writes to, on each platform.

namespace tracetext {

// Columns of the terminal that standard output (1) or standard error (2) is on; 0 when it is on
// none or the terminal does not say. Asked anew each time, so that a resize is followed.
unsigned TerminalColumns(int Stream);

} // namespace tracetext
