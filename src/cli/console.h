#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tracetext {

inline constexpr const char* Program = "tracetext-cli";

// Standard error shared by the jobs: whole lines only, and on a terminal one status line for
// the batch, redrawn in place below them.
class TConsole {
public:
    TConsole(bool StatusLine, std::size_t Total) : FStatusLine(StatusLine), FTotal(Total) {}

    // A line of its own, "tracetext-cli: Text".
    void Line(const std::string& Text);
    void Started(const std::string& Input);
    void Progress(const std::string& Input, int Percent);
    void Finished(const std::string& Input);
    // Leaves the terminal with no status line on it.
    void End();
    bool StatusLine() const { return FStatusLine; }

private:
    void Clear();
    void Draw();

    std::mutex FLock;
    const bool FStatusLine;
    const std::size_t FTotal;
    std::size_t FDone = 0;
    std::vector<std::pair<std::string, int>> FCurrent;
    bool FShown = false;
};

} // namespace tracetext
