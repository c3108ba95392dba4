/*
 * Tests the converter's console output. FitStatusLine builds a one-line status from a done count,
 * a total and the running inputs with their percentages, cutting names in the middle to fit a
 * width. PaceText makes the throughput and time-left text, WholeLineText makes a message printable
 * on one line, and TConsole draws and erases the status line on standard error around messages.
 * The TConsole tests send standard error to a file through TCapturedStderr and compare the exact
 * bytes, carriage returns and erase escapes included. Every status line must stay at least one
 * column short of the width.
 */
#include "cli/console.h"
#include "support/testsupport.h"
#include "textcode/width.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// The long name of the batch's input number I, as a recorder names them.
std::string Long(int I) {
    // Each name is 65 characters: the fixed text, a two-digit number from %02d, and ".rmd". The
    // 80-byte buffer holds that and its terminator.
    char Name[80];
    std::snprintf(Name, sizeof Name,
                  "a-recording-of-the-long-afternoon-session-on-both-channels-%02d.rmd", I);
    return Name;
}

TRunning Eight() {
    TRunning R;
    for (int I = 1; I <= 8; ++I)
        R.push_back({Long(I), I});
    return R;
}

// Standard error of this process goes to a file while the object lives.
class TCapturedStderr {
public:
    // FSaved is initialised before the body redirects descriptor 2, so it holds a duplicate of the
    // real standard error. FDir is declared first, so it already exists when the body opens its
    // file.
    TCapturedStderr() : FSaved(::dup(2)) {
        // Flushing first sends anything still buffered in stderr to the old target, not into the
        // capture.
        std::fflush(stderr);
        // Once dup2 has copied it, the opened descriptor is closed, so descriptor 2 alone keeps
        // the file open.
        const int Fd = ::open(FDir.Path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(Fd, 2);
        ::close(Fd);
    }
    // Restore runs in the destructor body, before the FDir member is destroyed, so descriptor 2
    // points back at the real stream before the directory goes.
    ~TCapturedStderr() { Restore(); }
    // What was written so far.
    std::string Text() { return ReadFile(FDir.Path("err")); }
    // It can be called more than once: the first call sets FSaved to -1 and later calls return at
    // once. Tests call it before Text so that everything written has been flushed into the file.
    void Restore() {
        if (FSaved < 0) return;
        std::fflush(stderr);
        ::dup2(FSaved, 2);
        ::close(FSaved);
        FSaved = -1;
    }

private:
    TTempDir FDir;
    int FSaved;
};

} // namespace

// Worked numbers: at 80 columns the line may take 79. "tracetext-cli: 0/1 done, " takes 25 and "
// 9%" takes 3, which leaves 51 for a name. So 51 x's stay whole, while 52 become 25, an ellipsis
// and 25. Long(1) at 40 columns gets 39 - 28 = 11: five characters, the ellipsis, five.
TEST(Console, TheStatusLineFitsAndCutsNamesInTheMiddle) {
    const std::string Wide = "\xe6\xb8\xac\xe5\xae\x9a\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf"
                             "\xe9\x95\xb7\xe6\x99\x82\xe9\x96\x93\xe8\xa8\x98\xe9\x8c\xb2-01.rmd";
    const std::string Emoji = "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5"
                              "\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5.rmd";
    struct {
        const char* What;
        unsigned Columns;
        std::size_t Done, Total;
        TRunning Running;
        std::string Expected;
    } Cases[] = {
        {"short names whole", 80, 2, 5, TRunning{{"a.rmd", 40}, {"b.rmd", 12}},
         "tracetext-cli: 2/5 done, a.rmd 40%, b.rmd 12%"},
        {"nothing running", 80, 5, 5, TRunning{}, "tracetext-cli: 5/5 done"},
        {"a long name takes the room left, up to the last column but one", 80, 0, 1,
         TRunning{{Long(1), 3}},
         "tracetext-cli: 0/1 done, a-recording-of-the-long-a\u2026n-on-both-channels-01.rmd 3%"},
        {"the same at 40", 40, 0, 1, TRunning{{Long(1), 3}},
         "tracetext-cli: 0/1 done, a-rec\u20261.rmd 3%"},
        {"two long names share the room", 80, 3, 20, TRunning{{Long(1), 40}, {Long(2), 7}},
         "tracetext-cli: 3/20 done, a-recordin\u2026nels-01.rmd 40%, a-recordin\u2026nels-02.rmd "
         "7%"},
        {"a short name keeps its length, the long one takes the rest", 50, 1, 3,
         TRunning{{"a.rmd", 1}, {Long(1), 2}},
         "tracetext-cli: 1/3 done, a.rmd 1%, a-rec\u20261.rmd 2%"},
        {"eight jobs at 80: as many as keep 8 columns of name", 80, 12, 41, Eight(),
         "tracetext-cli: 12/41 done, a-re\u20261.rmd 1%, a-re\u20262.rmd 2%, a-re\u20263.rmd 3%, "
         "+5 more"},
        {"eight jobs at 40: none fits", 40, 12, 41, Eight(),
         "tracetext-cli: 12/41 done, 8 running"},
        {"a name that fits exactly stays whole", 80, 0, 1, TRunning{{std::string(51, 'x'), 9}},
         "tracetext-cli: 0/1 done, " + std::string(51, 'x') + " 9%"},
        {"one column more and it is cut", 80, 0, 1, TRunning{{std::string(52, 'x'), 9}},
         "tracetext-cli: 0/1 done, " + std::string(25, 'x') + "\u2026" + std::string(25, 'x') +
             " 9%"},
        {"two-byte letters are never split", 40, 0, 2,
         TRunning{
             {"mesure-\xc3\xa9t\xc3\xa9-tr\xc3\xa8s-longue-\xc3\xa0-l'apr\xc3\xa8s-midi.rmd", 50}},
         "tracetext-cli: 0/2 done, mesu\u2026i.rmd 50%"},
        {"wide characters count two", 40, 0, 2, TRunning{{Wide, 50}},
         "tracetext-cli: 0/2 done, \xe6\xb8\xac\xe5\xae\x9a\u20261.rmd 50%"},
        {"a column more gives the tail a character", 41, 0, 2, TRunning{{Wide, 50}},
         "tracetext-cli: 0/2 done, \xe6\xb8\xac\xe5\xae\x9a\u202601.rmd 50%"},
        {"a wide character that does not fit whole is left out", 40, 0, 2, TRunning{{Emoji, 50}},
         "tracetext-cli: 0/2 done, \xf0\x9f\x8e\xb5\xf0\x9f\x8e\xb5\u2026.rmd 50%"},
        {"a multibyte name cut where a character ends", 37, 0, 1,
         TRunning{{"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 5}},
         "tracetext-cli: 0/1 done, \xc3\xa9\xc3\xa9\xc3\xa9\u2026\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9 "
         "5%"},
        {"control characters and stray bytes shown as '?'", 80, 0, 2,
         TRunning{{"a\033[2Jb\tc\177d\302\233e\377\376f\300\257g\355\240\200h\342\200", 9}},
         "tracetext-cli: 0/2 done, a?[2Jb?c?d?e??f??g???h?? 9%"},
        {"too narrow for the program's name", 20, 2, 5, TRunning{{"a.rmd", 1}}, "2/5 done"},
        {"narrower still", 6, 2, 5, TRunning{{"a.rmd", 1}}, "2/5"},
        {"no room at all", 3, 2, 5, TRunning{{"a.rmd", 1}}, ""},
        {"one column", 1, 2, 5, TRunning{}, ""},
    };
    // Two long names at 80 columns share 79 - 26 - 6 - 3 = 44 columns, 22 each: ten characters,
    // the ellipsis and eleven.
    for (const auto& C : Cases) {
        const std::string Line = FitStatusLine(C.Done, C.Total, C.Running, C.Columns);
        EXPECT_EQ(Line, C.Expected) << C.What;
        // std::max lifts a width of 0 to 1, so the bound is never 0 and such a line must be empty.
        EXPECT_LT(DisplayColumns(Line), std::max(C.Columns, 1u)) << C.What;
    }
}

// Whatever the names and the width, the line stays short of the last column, starts with the
// count and holds nothing a terminal would act on.
TEST(Console, ThePaceAndTheTimeLeftFollowTheCountWhenTheyFit) {
    // Worked pace: 25000000 bytes in 2 s is 12.5 MB/s, with MB as 10^6 bytes. Of 100000000,
    // 75000000 remain, which is 6 s at that pace, shown as 0:06. 1000000 bytes in 1 s against
    // 10^11 leaves 99999 s, shown as 27:46:39. A zero total gives no time left, and nothing read
    // gives no pace.
    struct {
        std::uint64_t Read, Total;
        double Seconds;
        std::string Pace;
    } Cases[] = {
        {5000000, 0, 0.5, ""}, // too early
        {0, 100, 3.0, ""},
        {25000000, 0, 2.0, ", 12.5 MB/s"},
        {25000000, 100000000, 2.0, ", 12.5 MB/s, 0:06 left"},
        {1000000, 100000000000, 1.0, ", 1.0 MB/s, 27:46:39 left"},
        {50, 50, 10.0, ", 0.0 MB/s"},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(PaceText(C.Read, C.Total, C.Seconds), C.Pace) << C.Read << " " << C.Seconds;
    // The pace goes straight after the count, before the running names.
    const TRunning One = {{"a.rmd", 40}};
    EXPECT_EQ(FitStatusLine(1, 3, One, 80, ", 12.5 MB/s"),
              "tracetext-cli: 1/3 done, 12.5 MB/s, a.rmd 40%");
    // At 30 columns the count alone takes 23 columns. The 22-column pace would pass 29, so it is
    // dropped whole rather than cut.
    EXPECT_EQ(FitStatusLine(1, 3, {}, 30, ", 12.5 MB/s, 0:06 left"), "tracetext-cli: 1/3 done")
        << "left out where it does not fit";
}

// Sweeps every width from 1 to 200 over four sets of running inputs. The last set adds wide
// characters, an escape sequence, CR, LF, a C1 character and a stray byte to the names.
TEST(Console, TheStatusLineNeverReachesTheLastColumn) {
    TRunning Mixed = Eight();
    Mixed.push_back({"\xe6\xb8\xac\xe5\xae\x9a\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf.rmd", 100});
    Mixed.push_back({"\033]0;title\a\r\n\xc2\x85\xff.rmd", 0});
    Mixed.push_back({"s.rmd", 5});
    const TRunning Sets[] = {{}, {{"a.rmd", 1}}, Eight(), Mixed};
    for (const TRunning& Running : Sets)
        for (unsigned Columns = 1; Columns <= 200; ++Columns) {
            const std::string Line = FitStatusLine(7, 53, Running, Columns);
            EXPECT_LT(DisplayColumns(Line), Columns) << Columns << ": " << Line;
            // "tracetext-cli: 7/53 done" is 24 columns, so it is certain to fit short of the last
            // column only from 25 columns up.
            if (Columns > 24) {
                EXPECT_EQ(Line.rfind("tracetext-cli: 7/53 done", 0), 0u) << Line;
            }
            // No byte below 0x20 and no DEL may reach the terminal, whatever the names hold.
            EXPECT_EQ(std::count_if(Line.begin(), Line.end(),
                                    [](unsigned char B) { return B < 0x20 || B == 0x7F; }),
                      0)
                << Columns << ": " << Line;
            // The two-byte C1 character in the mixed set must not pass through either.
            EXPECT_EQ(Line.find("\xc2\x85"), std::string::npos);
        }
}

// Printable text and UTF-8 are kept. A CR LF pair or a lone LF becomes a space. Every other
// control character becomes '?': a lone CR, ESC, TAB, DEL, and C1 controls whether written as two
// UTF-8 bytes or as one byte. A high byte that is no control, as in an 8-bit name, passes through.
TEST(Console, AWholeLineKeepsItsTextButNotItsControlCharacters) {
    struct {
        const char* Text;
        const char* Shown;
    } Cases[] = {
        {"Unable to open a.rmd", "Unable to open a.rmd"},
        {"one:\r\n- two\r\n- three", "one: - two - three"},
        {"a\nb", "a b"},
        {"cr\rx", "cr?x"}, // alone a CR is no line break
        {"end\r", "end?"},
        {"\033[2J\033]0;title\a", "?[2J?]0;title?"},
        {"tab\there", "tab?here"},
        {"del\x7f", "del?"},
        {"c1 \xc2\x9b and \x9b", "c1 ? and ?"},
        {"\xc3\xa9t\xc3\xa9 \xe6\xb8\xac\xe5\xae\x9a \xf0\x9f\x8e\xb5", // UTF-8 as it is
         "\xc3\xa9t\xc3\xa9 \xe6\xb8\xac\xe5\xae\x9a \xf0\x9f\x8e\xb5"},
        {"caf\xe9.rmd", "caf\xe9.rmd"}, // a name in an 8-bit character set too
    };
    for (const auto& C : Cases)
        EXPECT_EQ(WholeLineText(C.Text), C.Shown) << ::testing::PrintToString(C.Text);
}

// Standard error here is a file, whose width is not known: the console takes 80 columns.
TEST(Console, LinesClearTheStatusLineAndEndLeavesNone) {
    // The expected bytes below follow the calls one by one.
    TCapturedStderr Err;
    {
        // Status line on, 3 inputs in all. Started draws "\r", the line and an erase-to-end
        // escape. A Progress call at an unchanged percentage, or for a name not running, writes
        // nothing.
        TConsole Console(true, 3);
        Console.Started("a.rmd");
        Console.Progress("a.rmd", 0);  // no change, no redraw
        Console.Progress("b.rmd", 50); // not running
        // A message first erases the status line with "\r\033[K". It is then printed with its
        // prefix and its CR LF turned into a space, and the status line is drawn again.
        Console.Line("Unable to open x.rmd\r\n(gone)");
        // A name that never started still counts as finished: the count goes to 1/3 while a.rmd
        // stays listed.
        Console.Finished("refused.rmd");
        Console.Progress("a.rmd", 60);
        Console.Finished("a.rmd");
        // End erases the status line. After it, Started draws nothing and Line prints with no
        // erase before it.
        Console.End();
        Console.Started("late.rmd");
        Console.Line("after the end");
    }
    {
        // With the status line off, nothing is drawn or erased, and the message's own escape is
        // shown as "?[K".
        TConsole Console(false, 2);
        Console.Started("a.rmd");
        Console.Line("no status line\033[K");
        Console.Finished("a.rmd");
        Console.End();
    }
    // Restore comes before Text so that all output is flushed into the file.
    Err.Restore();
    EXPECT_EQ(Err.Text(), "\rtracetext-cli: 0/3 done, a.rmd 0%\033[K"
                          "\r\033[Ktracetext-cli: Unable to open x.rmd (gone)\n"
                          "\rtracetext-cli: 0/3 done, a.rmd 0%\033[K"
                          "\rtracetext-cli: 1/3 done, a.rmd 0%\033[K"
                          "\rtracetext-cli: 1/3 done, a.rmd 60%\033[K"
                          "\rtracetext-cli: 2/3 done\033[K"
                          "\r\033[K"
                          "tracetext-cli: after the end\n"
                          "tracetext-cli: no status line?[K\n");
}

// A console without escape codes (Windows before 10): spaces cover what the line held.
TEST(Console, WithoutEscapesTheStatusLineIsOverwrittenWithSpaces) {
    // Blank is a CR, as many spaces as the shorter status line, and a CR: it erases that line
    // without escapes.
    TCapturedStderr Err;
    {
        TConsole Console(true, 12, false);
        Console.Started("long-name.rmd");
        // Finished redraws a shorter line, so spaces as many as the length difference cover the
        // tail of the first one.
        Console.Finished("long-name.rmd");
        // Line writes Blank, the prefixed text and a newline, then draws the status line again.
        // End writes Blank alone.
        Console.Line("a line");
        Console.End();
    }
    Err.Restore();
    const std::string First = "tracetext-cli: 0/12 done, long-name.rmd 0%";
    const std::string Second = "tracetext-cli: 1/12 done";
    std::string Blank(Second.size() + 2, ' ');
    Blank.front() = Blank.back() = '\r';
    std::string Expected = "\r";
    Expected.append(First).append("\r").append(Second);
    Expected.append(First.size() - Second.size(), ' ').append(Blank);
    Expected.append("tracetext-cli: a line\n\r").append(Second).append(Blank);
    EXPECT_EQ(Err.Text(), Expected);
    // Not a single ESC byte may appear.
    EXPECT_EQ(Err.Text().find('\033'), std::string::npos);
}

// Silence erases the status line, and after it a Line call from another thread must still not have
// written 200 ms later.
TEST(Console, SilenceClearsTheStatusLineAndLetsNothingFollow) {
    TCapturedStderr Err;
    // Left alive, locked, with the thread that waits on it: as when the process ends.
    auto* Console = new TConsole(true, 2);
    Console->Started("a.rmd");
    Console->Silence();
    // Static, so the detached thread, which can outlive this test, reaches it without capturing a
    // local of this function.
    static std::atomic<bool> Written{false};
    std::thread([Console] {
        Console->Line("too late");
        Written = true;
    }).detach();
    // Nothing marks a write that does not happen: give it the time it would take many times.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The text holds only the first drawing and the erase that Silence wrote.
    EXPECT_FALSE(Written);
    EXPECT_EQ(Err.Text(), "\rtracetext-cli: 0/2 done, a.rmd 0%\033[K\r\033[K");
}
