#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tracetext {

inline constexpr const char* Program = "tracetext-cli";

// The inputs being converted, in the order they started, each with its percentage.
using TRunning = std::vector<std::pair<std::string, int>>;

// The status line for a terminal of Columns columns, without the codes that draw it: never more
// than Columns - 1 columns, so that it never wraps. "tracetext-cli: Done/Total done", then as
// many ", NAME P%" as fit, names cut in the middle to share the room, and ", +N more" for the
// rest (", N running" when none fits); control characters and bytes that are not UTF-8 in the
// names shown as '?'. On a terminal too narrow for the program's name, the count alone.
// Pace, if given (", 12.5 MB/s, 0:42 left"), follows the count when it fits.
std::string FitStatusLine(std::size_t Done, std::size_t Total, const TRunning& Running,
                          unsigned Columns, const std::string& Pace = {});

// The pace of a batch that has read Read bytes in Seconds, of Total bytes when Total is known
// (0 when not): ", 12.5 MB/s" and, with Total, ", 1:05 left"; empty before there is a pace.
std::string PaceText(std::uint64_t Read, std::uint64_t Total, double Seconds);

// Text as it is shown on a line of its own: line breaks as spaces, other control characters as
// '?', and all else as it is.
std::string WholeLineText(const std::string& Text);

// Standard error shared by the jobs: whole lines only, and on a terminal one status line for
// the batch, redrawn in place below them.
class TConsole {
public:
    // Escapes: whether the terminal takes the escape code that erases to the line's end; where
    // it does not, the status line is overwritten with spaces between carriage returns.
    TConsole(bool StatusLine, std::size_t Total, bool Escapes = true)
        : FStatusLine(StatusLine), FEscapes(Escapes), FTotal(Total) {}

    // A line of its own, "tracetext-cli: Text".
    void Line(const std::string& Text);
    // The bytes all the inputs hold, when every size is known, for the time left.
    void SetBatchBytes(std::uint64_t Bytes) { FBatchBytes = Bytes; }
    void Started(const std::string& Input);
    // Bytes: what the input has given so far.
    void Progress(const std::string& Input, int Percent, std::uint64_t Bytes = 0);
    void Finished(const std::string& Input, std::uint64_t Bytes = 0);
    // Leaves the terminal with no status line on it; lines may follow, no status line.
    void End();
    // Clears the status line and keeps the console's lock for good, so that nothing is written
    // after it: for the moment before the process ends on a signal. Whoever writes to the console
    // afterwards waits forever, and the console must not be destroyed.
    void Silence();
    bool StatusLine() const { return FStatusLine; }

private:
    // The codes that erase the status line, if it is shown; each write is made whole first.
    std::string Clear();
    // The codes that draw the status line as it now is; none when the screen shows it already.
    std::string Draw();
    void Redraw();

    std::timed_mutex FLock;
    const bool FStatusLine;
    const bool FEscapes;
    const std::size_t FTotal;
    std::size_t FDone = 0;
    TRunning FRunning;
    std::vector<std::pair<std::string, std::uint64_t>> FRead; // of the running inputs
    std::uint64_t FReadDone = 0, FBatchBytes = 0;
    const std::chrono::steady_clock::time_point FStart = std::chrono::steady_clock::now();
    // What the terminal shows of the status line, drawn in full.
    std::string FShown;
    bool FIsShown = false;
    bool FEnded = false;
};

} // namespace tracetext
