#pragma once

// What the converter needs of the process and its console, on each platform.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace tracetext {

inline constexpr unsigned MaxJobs = 256;

// Processors this process may run on.
unsigned ProcessorsAvailable();

// Whether standard output (1) or standard error (2) is a terminal; on a console that needs it,
// the escape sequences of the status line are switched on.
bool IsTerminal(int Stream);
// Whether the output Name is a terminal by a name of its own (/dev/tty, /dev/pts/3; CON and
// CONOUT$ on Windows), where a status line would run into the lines.
bool NamesTerminal(const std::string& Name);
// Whether that terminal takes escape sequences: always on POSIX; on Windows where its console
// accepted virtual terminal processing when IsTerminal last asked for it (Windows 10 on).
bool TakesEscapes(int Stream);

// A file size limit makes a write fail, reported like a full disk, instead of ending the process.
void IgnoreFileSizeLimit();

unsigned long ProcessId();
// Where process ids name processes (the pid namespace on Linux), as lower-case letters and
// digits: an id from another space says nothing of a process here.
std::string ProcessSpace();
// Whether a process of that id runs (one that cannot be asked about counts as running).
bool ProcessRunning(unsigned long Pid);

// Ends the process as a closed pipe ends a command-line tool: by SIGPIPE itself on POSIX, with
// status 141 on Windows; nothing is written.
[[noreturn]] void EndAsClosedPipe();

// While it lives, every signal that would end the process (SIGKILL aside; on Windows Ctrl+C,
// Ctrl+Break and the console's close) first runs BeforeEnd, on a thread of its own, and then
// ends the process with status 128 + the signal's number (130 for Ctrl+C on Windows). Signals
// that were ignored when it began stay ignored. The process's signal state comes back after it.
class TInterruptGuard {
public:
    explicit TInterruptGuard(std::function<void()> BeforeEnd);
    ~TInterruptGuard();
    TInterruptGuard(const TInterruptGuard&) = delete;
    TInterruptGuard& operator=(const TInterruptGuard&) = delete;

private:
    struct TState;
    std::unique_ptr<TState> F;
};

} // namespace tracetext
