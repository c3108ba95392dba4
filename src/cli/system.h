#pragma once

// What the converter needs of the process and its console, on each platform.

#include <cstddef>

namespace tracetext {

inline constexpr unsigned MaxJobs = 256;

// Processors this process may run on.
unsigned ProcessorsAvailable();

// Whether standard output (1) or standard error (2) is a terminal; on a console that needs it,
// the escape sequences of the status line are switched on.
bool IsTerminal(int Stream);

// A file size limit makes a write fail, reported like a full disk, instead of ending the process.
void IgnoreFileSizeLimit();

// Names to remove if the process is interrupted, one slot per worker; nullptr frees the slot.
// The name must live until its slot is freed.
void RemoveOnInterrupt(unsigned Slot, const char* Name);
// Whether an interrupt must first end the status line on standard error.
void StatusLineOnInterrupt(bool Shown);

// While it lives, an interrupt (Ctrl+C, SIGINT, SIGTERM, SIGHUP) removes the named files and
// ends the process with status 128 + the signal's number (130 for Ctrl+C on Windows).
class TInterruptGuard {
public:
    TInterruptGuard();
    ~TInterruptGuard();
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;
};

} // namespace tracetext
