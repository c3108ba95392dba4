#include "cli/console.h"

#include "cli/terminal.h"
#include "textcode/utf8.h"
#include "textcode/width.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <numeric>

namespace tracetext {

namespace {

// C0, DEL and C1: a terminal acts on them instead of showing them.
bool IsControl(char32_t C) {
    return C < 0x20 || (C >= 0x7F && C <= 0x9F);
}

// A name as the status line shows it, with where each character starts in Text.
struct TShownName {
    std::string Text;
    std::vector<std::size_t> Starts;
    std::vector<std::size_t> Widths;
    std::size_t Columns = 0;
};

TShownName ShownName(const std::string& Name) {
    TShownName Shown;
    for (std::size_t Pos = 0; Pos < Name.size();) {
        const std::size_t Start = Pos;
        const char32_t C = NextUtf8(Name, Pos);
        Shown.Starts.push_back(Shown.Text.size());
        if (C == NotUtf8 || IsControl(C)) {
            Shown.Text += '?';
            Shown.Widths.push_back(1);
        } else {
            Shown.Text.append(Name, Start, Pos - Start);
            Shown.Widths.push_back(CodePointColumns(C));
        }
        Shown.Columns += Shown.Widths.back();
    }
    Shown.Starts.push_back(Shown.Text.size());
    return Shown;
}

// The name in at most Room columns: whole if it fits, else its start and its end around "…",
// the end, where names of a batch tend to differ, with the larger half.
std::string CutName(const TShownName& Name, std::size_t Room) {
    if (Name.Columns <= Room) return Name.Text;
    if (Room == 0) return {};
    std::size_t Head = 0, HeadColumns = 0;
    while (HeadColumns + Name.Widths[Head] <= (Room - 1) / 2)
        HeadColumns += Name.Widths[Head++];
    std::size_t Tail = Name.Widths.size(), TailColumns = 0;
    while (Tail > Head && HeadColumns + TailColumns + Name.Widths[Tail - 1] <= Room - 1)
        TailColumns += Name.Widths[--Tail];
    return Name.Text.substr(0, Name.Starts[Head]) + "\u2026" + Name.Text.substr(Name.Starts[Tail]);
}

// Room shared among names of the given lengths: a name shorter than its share keeps its length
// and leaves the rest to the longer ones.
std::vector<std::size_t> ShareRoom(const std::vector<std::size_t>& Lengths, std::size_t Room) {
    std::vector<std::size_t> Order(Lengths.size());
    std::iota(Order.begin(), Order.end(), std::size_t{0});
    std::stable_sort(Order.begin(), Order.end(),
                     [&](std::size_t A, std::size_t B) { return Lengths[A] < Lengths[B]; });
    std::vector<std::size_t> Given(Lengths.size());
    for (std::size_t I = 0; I < Order.size(); ++I) {
        Given[Order[I]] = std::min(Lengths[Order[I]], Room / (Order.size() - I));
        Room -= Given[Order[I]];
    }
    return Given;
}

// A shorter name no longer tells one input from another: fewer names are shown instead.
constexpr std::size_t LeastNameColumns = 8;

} // namespace

std::string PaceText(std::uint64_t Read, std::uint64_t Total, double Seconds) {
    // Too early for a pace that means anything.
    if (Seconds < 1.0 || Read == 0) return {};
    const double Rate = static_cast<double>(Read) / Seconds;
    char Text[64];
    std::snprintf(Text, sizeof Text, ", %.1f MB/s", Rate / 1e6);
    std::string Pace = Text;
    if (Total > Read) {
        const auto Left = static_cast<unsigned long long>(static_cast<double>(Total - Read) / Rate);
        if (Left >= 3600)
            std::snprintf(Text, sizeof Text, ", %llu:%02llu:%02llu left", Left / 3600,
                          Left / 60 % 60, Left % 60);
        else
            std::snprintf(Text, sizeof Text, ", %llu:%02llu left", Left / 60, Left % 60);
        Pace += Text;
    }
    return Pace;
}

std::string FitStatusLine(std::size_t Done, std::size_t Total, const TRunning& Running,
                          unsigned Columns, const std::string& Pace) {
    // The last column is left free: a line that reaches it wraps on some terminals.
    const std::size_t Room = Columns > 0 ? Columns - 1 : 0;
    const std::string Count = std::to_string(Done) + "/" + std::to_string(Total);
    std::string Line = std::string(Program) + ": " + Count + " done";
    if (Line.size() > Room) {
        for (const std::string& Short : {Count + " done", Count})
            if (Short.size() <= Room) return Short;
        return {};
    }
    if (Line.size() + Pace.size() <= Room) Line += Pace;
    std::vector<TShownName> Names;
    std::vector<std::string> Percents;
    for (const auto& [Input, Percent] : Running) {
        Names.push_back(ShownName(Input));
        Percents.push_back(std::string(" ").append(std::to_string(Percent)).append("%"));
    }
    for (std::size_t Shown = Running.size(); Shown > 0; --Shown) {
        std::string More;
        if (Shown < Running.size())
            More.append(", +").append(std::to_string(Running.size() - Shown)).append(" more");
        std::size_t Used = Line.size() + More.size(), Least = 0;
        std::vector<std::size_t> Lengths;
        for (std::size_t I = 0; I < Shown; ++I) {
            Used += 2 + Percents[I].size();
            Least += std::min(Names[I].Columns, LeastNameColumns);
            Lengths.push_back(Names[I].Columns);
        }
        if (Used + Least > Room) continue;
        const std::vector<std::size_t> Given = ShareRoom(Lengths, Room - Used);
        for (std::size_t I = 0; I < Shown; ++I)
            Line.append(", ").append(CutName(Names[I], Given[I])).append(Percents[I]);
        return Line + More;
    }
    if (!Running.empty()) {
        const std::string Busy =
            std::string(", ").append(std::to_string(Running.size())).append(" running");
        if (Line.size() + Busy.size() <= Room) Line += Busy;
    }
    return Line;
}

std::string WholeLineText(const std::string& Text) {
    std::string Shown;
    for (std::size_t Pos = 0; Pos < Text.size();) {
        const std::size_t Start = Pos;
        const char32_t C = NextUtf8(Text, Pos);
        if (C == '\n') {
            Shown += ' ';
        } else if (C == '\r') {
            // Dropped before LF, so that a CR LF line break is one space; alone, a control.
            if (Pos >= Text.size() || Text[Pos] != '\n') Shown += '?';
        } else if (C == NotUtf8) {
            // Bytes 0x80-0x9F are the C1 controls of an 8-bit character set; any other may be a
            // letter of one, in a name written in it.
            const auto B = static_cast<unsigned char>(Text[Start]);
            Shown += B <= 0x9F ? '?' : Text[Start];
        } else if (IsControl(C)) {
            Shown += '?';
        } else {
            Shown.append(Text, Start, Pos - Start);
        }
    }
    return Shown;
}

namespace {

void Write(const std::string& Text) {
    if (Text.empty()) return;
    std::fwrite(Text.data(), 1, Text.size(), stderr);
    std::fflush(stderr);
}

} // namespace

void TConsole::Line(const std::string& Text) {
    std::lock_guard<std::timed_mutex> Lock(FLock);
    // One write for the cleared status line, the line and the status line again.
    std::string Out = Clear();
    Out.append(Program).append(": ").append(WholeLineText(Text)).append("\n");
    Write(Out + Draw());
}

void TConsole::Started(const std::string& Input) {
    std::lock_guard<std::timed_mutex> Lock(FLock);
    FRunning.push_back({Input, 0});
    Redraw();
}

void TConsole::Progress(const std::string& Input, int Percent, std::uint64_t Bytes) {
    std::lock_guard<std::timed_mutex> Lock(FLock);
    bool Known = false;
    for (auto& R : FRead)
        if (R.first == Input) {
            R.second = Bytes;
            Known = true;
        }
    if (!Known) FRead.emplace_back(Input, Bytes);
    bool Changed = false;
    for (auto& R : FRunning)
        if (R.first == Input && R.second != Percent) {
            R.second = Percent;
            Changed = true;
        }
    if (Changed) Redraw();
}

void TConsole::Finished(const std::string& Input, std::uint64_t Bytes) {
    std::lock_guard<std::timed_mutex> Lock(FLock);
    ++FDone;
    FReadDone += Bytes;
    for (auto R = FRead.begin(); R != FRead.end(); ++R)
        if (R->first == Input) {
            FRead.erase(R);
            break;
        }
    for (auto R = FRunning.begin(); R != FRunning.end(); ++R)
        if (R->first == Input) {
            FRunning.erase(R);
            break;
        }
    Redraw();
}

void TConsole::End() {
    std::lock_guard<std::timed_mutex> Lock(FLock);
    Write(Clear());
    FEnded = true;
}

void TConsole::Silence() {
    // Never unlocked: the process ends with every other writer waiting. A writer stuck on a
    // standard error that nobody reads must not hold the way out, so the wait is short.
    if (!FLock.try_lock_for(std::chrono::milliseconds(200))) return;
    Write(Clear());
    FEnded = true;
}

std::string TConsole::Clear() {
    if (!FIsShown) return {};
    FIsShown = false;
    if (FEscapes) return "\r\033[K";
    return std::string("\r").append(DisplayColumns(FShown), ' ').append("\r");
}

std::string TConsole::Draw() {
    if (!FStatusLine || FEnded) return {};
    // Asked at each redraw, so that a resized terminal is followed.
    const unsigned Columns = TerminalColumns(2);
    std::uint64_t Read = FReadDone;
    for (const auto& R : FRead)
        Read += R.second;
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    std::string Line = FitStatusLine(FDone, FTotal, FRunning, Columns != 0 ? Columns : 80,
                                     PaceText(Read, FBatchBytes, Seconds));
    // A percentage of a name not shown changes nothing on the screen.
    if (FIsShown && Line == FShown) return {};
    // Without the escape code, spaces cover what a longer line before left.
    const std::size_t Before = FIsShown ? DisplayColumns(FShown) : 0, Now = DisplayColumns(Line);
    FShown = Line;
    FIsShown = true;
    if (FEscapes) return std::string("\r").append(Line).append("\033[K");
    return std::string("\r").append(Line).append(Before > Now ? Before - Now : 0, ' ');
}

void TConsole::Redraw() {
    Write(Draw());
}

} // namespace tracetext
