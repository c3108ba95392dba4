/*
 * Tests the command-line converter both through its planning and part-naming functions and as a
 * child process run inside a per-test temporary folder. The processes are checked on exit status,
 * standard output and error, and the files left behind: refused jobs, no-clobber, parallel runs
 * giving the same bytes, split edges, number and header formatting, removal of temporaries after
 * signals, device and link outputs, the terminal status line and new file modes.
 */
#include "cli/partnames.h"
#include "cli/plan.h"
#include "outputs/text.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

const std::string Cli = TRACETEXT_CLI;

class Batch : public ::testing::Test {
protected:
    TProcessResult Run(std::vector<std::string> Args, const std::string& Input = {}) {
        // Every child runs with LC_ALL=C, so its behaviour does not depend on the caller's locale.
        return RunProcess(Cli, Args, Input, {"LC_ALL=C"});
    }
    // Runs a shell command line with $CLI and $DIR set.
    int Shell(const std::string& Command) {
        // Both values are single-quoted, so the command can refer to "$CLI" and "$DIR" whatever
        // spaces the paths contain.
        const std::string Line = "CLI='" + Cli + "' DIR='" + Dir.Path("") + "' && " + Command;
        return RunProcess("/bin/sh", {"-c", Line}).Status;
    }
    std::string P(const std::string& Name) const { return Dir.Path(Name); }
    TTempDir Dir;
};

// Whether every thread of the process sleeps, each waiting for something.
bool AllThreadsAsleep(pid_t Pid) {
    // Reads each thread's /proc stat line; a state other than 'S' (interruptible sleep) or an
    // unreadable line gives false, and so does finding no threads at all.
    const std::string Tasks = "/proc/" + std::to_string(Pid) + "/task";
    int Seen = 0;
    for (const auto& T : Entries(Tasks)) {
        if (T[0] == '.') continue;
        std::ifstream Stat(Tasks + "/" + T + "/stat");
        std::string Line;
        std::getline(Stat, Line);
        // The state follows the name, which may hold spaces and parentheses of its own.
        const auto Close = Line.rfind(')');
        // The state sits two characters after the last ')', past one space: for ") S 1 ...", Close
        // + 2 points at 'S'.
        if (Close == std::string::npos || Close + 2 >= Line.size() || Line[Close + 2] != 'S')
            return false;
        ++Seen;
    }
    return Seen > 0;
}

} // namespace

TEST_F(Batch, ThePlanRefusesWhatWouldDestroyOrOverwrite) {
    // mkdir fails quietly after the first pass, once "sub" exists; it is needed only for
    // "sub/c.rmd".
    for (const char* Name : {"a.rmd", "a.txt", "b.rmd", "b.dat", "rec.rmd", "rec-1.rmd",
                             "rec-2.txt", "sub/c.rmd", "pad.rmd", "pad-007.txt"}) {
        ::mkdir(P("sub").c_str(), 0700);
        WriteFile(P(Name), Recording(1));
    }
    // "link" points at "sub", so "link/./c.rmd" and "sub/c.rmd" name the same output.
    ASSERT_EQ(::symlink(P("sub").c_str(), P("link").c_str()), 0);
    struct {
        const char* What;
        std::vector<std::string> Inputs;
        std::optional<std::string> Output;
        bool Split;
        // Each entry is matched as a substring of that job's refusal, so only part of the message
        // needs to be given.
        std::vector<std::string> Refused; // per job: a part of its refusal, or "" to run
    } Cases[] = {
        {"an automatic output that is another input",
         {P("a.rmd"), P("a.txt")},
         {},
         false,
         {"Unable to create " + P("a.txt") + ": it is the input " + P("a.txt"),
          "it is the input " + P("a.txt")}},
        {"two inputs with one automatic output",
         {P("b.rmd"), P("b.dat")},
         {},
         false,
         {"", "Unable to create " + P("b.txt") + ": it is the output of " + P("b.rmd") + " too"}},
        {"one input twice", {P("b.rmd"), P("b.rmd")}, {}, false, {"", "it is the output of"}},
        {"one output spelt two ways",
         {P("sub/c.rmd"), P("link/./c.rmd")},
         {},
         false,
         {"", "it is the output of " + P("sub/c.rmd")}},
        {"standard input twice",
         {"-", P("a.rmd"), "-"},
         {},
         false,
         {"", "", "Unable to create -: standard input is read by an earlier job"}},
        {"parts that another job writes",
         {P("rec.rmd"), P("rec.dat")},
         {},
         true,
         {"", "Unable to create " + P("rec-1.txt") + ": it is the output of " + P("rec.rmd")}},
        {"parts of other names", {P("rec.rmd"), P("rec-1.rmd")}, {}, true, {"", ""}},
        {"a part that is an input",
         {P("rec.rmd"), P("rec-2.txt")},
         {},
         true,
         {"Unable to create " + P("rec-2.txt") + ": it is the input " + P("rec-2.txt"), ""}},
        {"a part of another width that is an input",
         {P("pad.rmd"), P("pad-007.txt")},
         {},
         true,
         {"Unable to create " + P("pad-007.txt") + ": it is the input " + P("pad-007.txt"), ""}},
        {"-o naming the input", {P("a.rmd")}, P("./a.rmd"), false, {"it is the input"}},
        {"-o elsewhere", {P("a.txt")}, P("out.txt"), false, {""}},
        {"parts beside an unrelated file", {P("rec.rmd")}, P("rec.dat"), true, {""}},
    };
    // The plan must have one job per input, refused or not, in input order.
    for (const auto& C : Cases) {
        const std::vector<TJob> Jobs = MakePlan(C.Inputs, C.Output, C.Split);
        ASSERT_EQ(Jobs.size(), C.Refused.size()) << C.What;
        for (std::size_t J = 0; J < Jobs.size(); ++J) {
            if (C.Refused[J].empty())
                EXPECT_EQ(Jobs[J].Refusal, "") << C.What << ", job " << J;
            else
                EXPECT_NE(Jobs[J].Refusal.find(C.Refused[J]), std::string::npos)
                    << C.What << ", job " << J << ": " << Jobs[J].Refusal;
        }
    }
    // PartName pads nothing; TPartNames pads to its width, and a number wider than the width (715
    // at width 2) is kept whole.
    EXPECT_EQ(PartName("/d/rec.txt", 12), "/d/rec-12.txt");
    EXPECT_EQ(TPartNames("/d/rec.txt", 3).Name(7), "/d/rec-007.txt");
    EXPECT_EQ(TPartNames("/d/rec.txt", 2).Name(715), "/d/rec-715.txt");
    // Every width's name of a part is recognised, and nothing else.
    const TPartNames Names("rec.txt", 3);
    // Any number of leading zeros is accepted up to 20 digits; the 21-digit name below fails, as
    // do zero, the value above 2^64-1, a wrong case of extension and any other stem.
    for (const char* Name : {"rec-7.txt", "rec-07.txt", "rec-007.txt", "rec-0007.txt"})
        EXPECT_EQ(Names.Number(Name), std::optional<std::uint64_t>(7)) << Name;
    EXPECT_EQ(Names.Number("rec-18446744073709551615.txt"),
              std::optional<std::uint64_t>(18446744073709551615ULL));
    for (const char* Name :
         {"rec-0.txt", "rec-000.txt", "rec-.txt", "rec-7x.txt", "rec-7.txt.txt", "rec7.txt",
          "rec-7.TXT", "rec-18446744073709551616.txt", "rec-000000000000000000007.txt", "ec-7.txt"})
        EXPECT_EQ(Names.Number(Name), std::nullopt) << Name;
    // The width is the last part's digits; an empty output is one part.
    EXPECT_EQ(TPartNames::WidthFor(9), 1u);
    EXPECT_EQ(TPartNames::WidthFor(10), 2u);
    EXPECT_EQ(TPartNames::WidthFor(715), 3u);
    // PartsOf(Lines, PerPart, Flag): 0 lines still make 1 part; 100 lines of 100 make 2 parts with
    // true and 1 with false, and 101 make 2 with false.
    EXPECT_EQ(PartsOf(0, 100, true), 1u);
    EXPECT_EQ(PartsOf(99, 100, true), 1u);
    EXPECT_EQ(PartsOf(100, 100, true), 2u);
    EXPECT_EQ(PartsOf(100, 100, false), 1u);
    EXPECT_EQ(PartsOf(101, 100, false), 2u);
    // A dot in the folder name is not taken for an extension, so the number goes at the end of the
    // name.
    EXPECT_EQ(PartName("/my.dir/rec", 1), "/my.dir/rec-1");
}

TEST_F(Batch, RefusedJobsLoseNothingAndTheOthersRun) {
    WriteFile(P("a.rmd"), Recording(2));
    const std::string Kept = Recording(3);
    WriteFile(P("a.txt"), Kept);
    WriteFile(P("b.rmd"), Recording(1));
    WriteFile(P("b.dat"), Recording(5));
    // Job results: a.rmd is refused because a.txt is an input; a.txt is refused because its own
    // output is itself; b.rmd runs; b.dat is refused over b.txt. This gives 1 converted and 3
    // failed, with exit status 1.
    TProcessResult R = Run({"-f", "samples", P("a.rmd"), P("a.txt"), P("b.rmd"), P("b.dat")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(ReadFile(P("a.txt")), Kept) << "an input is never destroyed";
    EXPECT_EQ(ReadFile(P("b.txt")), "2\t2\r\n") << "the first claim on b.txt runs";
    EXPECT_NE(R.Err.find("Unable to create " + P("b.txt") + ": it is the output of"),
              std::string::npos)
        << R.Err;
    EXPECT_NE(R.Err.find("tracetext-cli: 1 converted, 0 skipped, 3 failed\n"), std::string::npos)
        << R.Err;

    // Standard input read twice, and standard output that is the input file itself.
    WriteFile(P("f.rmd"), Recording(2));
    // The second "-" is refused but the first converts, so the output holds Recording(2) once and
    // the status is 1.
    EXPECT_EQ(Shell("cat \"$DIR/f.rmd\" | \"$CLI\" -q -f samples - - > \"$DIR/twice.txt\""), 1);
    EXPECT_EQ(ReadFile(P("twice.txt")), "2\t2\r\n3\t3\r\n") << "converted once";
    // Standard output appended to the very file read as standard input is refused, with the file
    // left unchanged; the next line does the same with -o.
    EXPECT_EQ(Shell("\"$CLI\" -q - < \"$DIR/f.rmd\" >> \"$DIR/f.rmd\""), 1);
    EXPECT_EQ(ReadFile(P("f.rmd")), Recording(2)) << "not read back while written";
    EXPECT_EQ(Shell("\"$CLI\" -q -o \"$DIR/f.rmd\" - < \"$DIR/f.rmd\""), 1);
    EXPECT_EQ(ReadFile(P("f.rmd")), Recording(2));
}

TEST_F(Batch, NoClobberSkipsWhatIsThere) {
    WriteFile(P("a.rmd"), Recording(1));
    WriteFile(P("b.rmd"), Recording(1));
    WriteFile(P("a.txt"), "mine");
    // A skip still exits 0; the summary reports the file that already existed.
    TProcessResult R = Run({"-n", P("a.rmd"), P("b.rmd")});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(ReadFile(P("a.txt")), "mine");
    EXPECT_TRUE(FileExists(P("b.txt")));
    EXPECT_EQ(R.Err, "tracetext-cli: skipped " + P("a.rmd") + ": " + P("a.txt") +
                         " exists\ntracetext-cli: 1 converted, 1 skipped, 0 failed\n");
    EXPECT_EQ(Run({"-n", "-q", P("a.rmd"), P("b.rmd")}).Err, "") << "quiet when all went well";
}

TEST_F(Batch, JobsAtOnceGiveTheSameBytes) {
    std::vector<std::string> Args = {"-q", "--index", "--block-size=1000"};
    auto Name = [&](int F, const char* Extension) {
        return P(std::string(1, static_cast<char>('a' + F)) + Extension);
    };
    for (int F = 0; F < 6; ++F) {
        WriteFile(Name(F, ".rmd"), Recording(20000 + 3000 * F, F));
        Args.push_back(Name(F, ".rmd"));
    }
    std::vector<std::string> One = Args;
    // A run with one job at a time gives the reference bytes; runs with 2, 3 and 8 jobs (more than
    // the 6 files) must reproduce them file by file.
    One.insert(One.begin(), {"-j", "1"});
    ASSERT_EQ(Run(One).Status, 0);
    std::vector<std::string> Expected;
    for (int F = 0; F < 6; ++F)
        Expected.push_back(ReadFile(Name(F, ".txt")));
    for (const char* Jobs : {"2", "3", "8"}) {
        std::vector<std::string> Many = Args;
        Many.insert(Many.begin(), {"-j", Jobs});
        ASSERT_EQ(Run(Many).Status, 0);
        for (int F = 0; F < 6; ++F)
            EXPECT_EQ(ReadFile(Name(F, ".txt")), Expected[F]) << "-j " << Jobs << ", file " << F;
    }
}

TEST_F(Batch, SplitEdgesFromAFileAndFromStandardInput) {
    // N = 4 lines a part: with a header, three data lines follow it.
    for (const bool Header : {false, true}) {
        const int PerPart = Header ? 3 : 4;
        for (const int Lines : {PerPart - 1, PerPart, PerPart + 1}) {
            for (const bool FromStdin : {false, true}) {
                // The folder is emptied before each case, so files from earlier cases cannot
                // satisfy the checks.
                for (const auto& E : Entries(P("")))
                    std::remove(P(E).c_str());
                WriteFile(P("rec.rmd"), Recording(Lines));
                std::vector<std::string> Args = {"-q", "--index", "-f", "samples", "--split=4"};
                if (Header) Args.push_back("--header");
                if (FromStdin)
                    Args.insert(Args.end(), {"-o", P("rec.txt"), "-"});
                else
                    Args.push_back(P("rec.rmd"));
                const std::string Case = "header " + std::to_string(Header) + ", " +
                                         std::to_string(Lines) + " lines" +
                                         (FromStdin ? ", from standard input" : "");
                ASSERT_EQ(Run(Args, FromStdin ? Recording(Lines) : "").Status, 0) << Case;
                const std::string Head = Header ? "index\tA[samples]\tB[samples]\r\n" : "";
                std::string First = Head, Second = Head;
                for (int I = 0; I < Lines; ++I) {
                    const std::string S = std::to_string(2 + I);
                    (I < PerPart ? First : Second)
                        .append(std::to_string(I))
                        .append("\t")
                        .append(S)
                        .append("\t")
                        .append(S)
                        .append("\r\n");
                }
                EXPECT_EQ(ReadFile(P("rec-1.txt")), First) << Case;
                EXPECT_EQ(FileExists(P("rec-2.txt")), Lines > PerPart) << Case;
                if (Lines > PerPart) {
                    EXPECT_EQ(ReadFile(P("rec-2.txt")), Second) << Case;
                }
                EXPECT_FALSE(FileExists(P("rec-3.txt"))) << Case;
                // When the output is split, the unsplit name is never written.
                EXPECT_FALSE(FileExists(P("rec.txt"))) << Case;
            }
        }
    }
}

TEST_F(Batch, TimesSeparatorsAndHeaderNames) {
    WriteFile(P("rec.rmd"), WordBytes({0x8081, 0x8081, 0x8081, 0x8081}));
    struct {
        std::vector<std::string> Args;
        std::string Output;
    } Cases[] = {
        {{"--rate=3", "--index", "--header", "-d", ",", "-s", "semicolon", "-c", "a"},
         "index;t[s];A[mV]\r\n0;0,0;1000\r\n1;0,3;1000\r\n2;0,7;1000\r\n3;1,0;1000\r\n"},
        {{"--rate=1", "--header", "-s", "comma", "-d", ".", "-f", "samples"},
         "t[s],A[samples],B[samples]\r\n0,129,128\r\n1,129,128\r\n2,129,128\r\n3,129,128\r\n"},
        {{"--rate=2.5M", "-s", "space", "-c", "b"},
         "0.0000000 0\r\n0.0000004 0\r\n0.0000008 0\r\n0.0000012 0\r\n"},
        {{"--header", "-s", "space"}, "A[mV] B[mV]\r\n1000 0\r\n1000 0\r\n1000 0\r\n1000 0\r\n"},
    };
    for (auto& C : Cases) {
        // "-o -" sends the data to standard output, which is what R.Out captures.
        C.Args.insert(C.Args.end(), {"-o", "-", P("rec.rmd")});
        TProcessResult R = Run(C.Args);
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Out, C.Output) << ::testing::PrintToString(C.Args);
    }
}

TEST_F(Batch, AnInterruptedRunLeavesNoPieceBehind) {
    // Long enough that the signal comes while the output is being written.
    WriteFile(P("long.rmd"), Recording(10000000));
    const std::string Older = "an earlier conversion\r\n";
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
        WriteFile(P("long.txt"), Older);
        const pid_t Pid = ::fork();
        ASSERT_GE(Pid, 0);
        // If exec fails, _exit(127) keeps the child from running the rest of the test.
        if (Pid == 0) {
            ::execl(Cli.c_str(), Cli.c_str(), "-q", "--block-size=4096", P("long.rmd").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The signal goes once the temporary holds a first block.
        bool Writing = false;
        for (int I = 0; I < 5000 && !Writing; ++I) {
            for (const auto& E : Entries(P("")))
                if (E[0] == '.') {
                    struct stat St;
                    Writing = ::stat(P(E).c_str(), &St) == 0 && St.st_size > 0;
                }
            if (!Writing) ::usleep(1000);
        }
        EXPECT_TRUE(Writing);
        ::kill(Pid, Signal);
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        ASSERT_TRUE(WIFEXITED(Status)) << "signal " << Signal;
        // Each signal must end the run with 128 + its number; the earlier long.txt is kept
        // unchanged and no temporary remains.
        EXPECT_EQ(WEXITSTATUS(Status), 128 + Signal);
        EXPECT_EQ(ReadFile(P("long.txt")), Older) << "signal " << Signal;
        EXPECT_EQ(Entries(P("")), (std::vector<std::string>{"long.rmd", "long.txt"}))
            << "the temporary is gone";
    }
}

TEST_F(Batch, ASignalWhileBlocksWaitToBeWrittenEndsTheRunAndLeavesNoPiece) {
    // One job writes to a pipe that nobody reads, so that its full blocks wait to be written;
    // the other reads a pipe that stays open, so that its temporary stays.
    WriteFile(P("long.rmd"), Recording(2000000));
    // The FIFO's writer end is opened only after the fork, so reading slow.rmd waits on this test
    // while the other job writes to standard output, a pipe that nothing reads.
    ASSERT_EQ(::mkfifo(P("slow.rmd").c_str(), 0600), 0);
    for (const int Signal : {SIGTERM, SIGINT}) {
        int Out[2];
        ASSERT_EQ(::pipe(Out), 0);
        const pid_t Pid = ::fork();
        ASSERT_GE(Pid, 0);
        if (Pid == 0) {
            const int In = ::open(P("long.rmd").c_str(), O_RDONLY);
            ::dup2(In, 0);
            ::dup2(Out[1], 1);
            ::close(Out[0]);
            ::execl(Cli.c_str(), Cli.c_str(), "-q", "-j", "2", P("slow.rmd").c_str(), "-",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(Out[1]);
        // Opening a FIFO for writing blocks until the converter opens it for reading.
        const int Slow = ::open(P("slow.rmd").c_str(), O_WRONLY); // waits for the converter
        ASSERT_GE(Slow, 0);
        // More than the first input block, which is read before the output is made.
        const std::string Some = Recording(100000);
        ASSERT_EQ(::write(Slow, Some.data(), Some.size()), static_cast<ssize_t>(Some.size()));
        // The signal goes once the pipe is full, the temporary is there and every thread waits.
        bool Waiting = false;
        for (int I = 0; I < 20000 && !Waiting; ++I) {
            int Queued = 0;
            ::ioctl(Out[0], FIONREAD, &Queued);
            const auto Names = Entries(P(""));
            const bool Temporary = std::any_of(Names.begin(), Names.end(),
                                               [](const std::string& E) { return E[0] == '.'; });
            // 65536 bytes queued is the default capacity of a Linux pipe, so at that point the
            // writing job is blocked.
            Waiting = Queued >= 65536 && Temporary && AllThreadsAsleep(Pid);
            if (!Waiting) ::usleep(500);
        }
        EXPECT_TRUE(Waiting);
        ::kill(Pid, Signal);
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        ::close(Slow);
        ::close(Out[0]);
        ASSERT_TRUE(WIFEXITED(Status)) << "signal " << Signal;
        EXPECT_EQ(WEXITSTATUS(Status), 128 + Signal);
        // No temporary may remain; the standard-input job wrote to the pipe, so it leaves no file
        // of its own.
        EXPECT_EQ(Entries(P("")), (std::vector<std::string>{"long.rmd", "slow.rmd"}))
            << "signal " << Signal << ": the temporary is gone";
    }
}

TEST_F(Batch, AnOutputThatIsADeviceStaysOne) {
    WriteFile(P("rec.rmd"), Recording(3));
    // /dev/null must still be a character device afterwards.
    EXPECT_EQ(Run({"-o", "/dev/null", P("rec.rmd")}).Status, 0);
    struct stat St;
    ASSERT_EQ(::lstat("/dev/null", &St), 0);
    EXPECT_TRUE(S_ISCHR(St.st_mode)) << "written in place, never renamed over";
    // A link is written through, and stays a link.
    WriteFile(P("target.txt"), "");
    // Writing through the link must fill target.txt while link.txt stays a link.
    ASSERT_EQ(::symlink(P("target.txt").c_str(), P("link.txt").c_str()), 0);
    EXPECT_EQ(Run({"-f", "samples", "-o", P("link.txt"), P("rec.rmd")}).Status, 0);
    ASSERT_EQ(::lstat(P("link.txt").c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode));
    EXPECT_EQ(ReadFile(P("target.txt")), "2\t2\r\n3\t3\r\n4\t4\r\n");
}

TEST_F(Batch, TheStatusLineOnATerminalAndNeverInTheData) {
    if (!FileExists("/usr/bin/script")) GTEST_SKIP() << "script is not installed";
    WriteFile(P("a.rmd"), Recording(200000));
    WriteFile(P("b.rmd"), Recording(200000, 7));
    // script gives the converter a terminal for its standard output and error alike.
    auto OnTerminal = [&](const std::string& Command) {
        // script -qec runs the command on a pseudo-terminal for both streams, quietly, with the
        // command's exit status; its log goes to /dev/null, and Out receives what the terminal
        // showed.
        return RunProcess("/usr/bin/script", {"-qec", "'" + Cli + "' " + Command, "/dev/null"}).Out;
    };
    const std::string Shown = OnTerminal("-j 2 '" + P("a.rmd") + "' '" + P("b.rmd") + "'");
    // The status line begins with a carriage return so that each update overwrites the last.
    EXPECT_NE(Shown.find("\rtracetext-cli: 0/2 done, "), std::string::npos) << Shown;
    EXPECT_NE(Shown.find("tracetext-cli: 2 converted, 0 skipped, 0 failed"), std::string::npos);
    // With the data itself going to the terminal, neither "done" nor any escape character may
    // appear.
    const std::string Data = OnTerminal("-o - '" + P("a.rmd") + "'");
    EXPECT_EQ(Data.find("done"), std::string::npos) << "no status line among the data";
    EXPECT_EQ(Data.find('\033'), std::string::npos);
}

TEST_F(Batch, ANewOutputHasTheModeOfANewFile) {
    WriteFile(P("rec.rmd"), Recording(3));
    for (const char* Mask : {"022", "077", "002"}) {
        ASSERT_EQ(Shell(std::string("umask ") + Mask + " && \"$CLI\" -q \"$DIR/rec.rmd\""), 0);
        struct stat St;
        ASSERT_EQ(::stat(P("rec.txt").c_str(), &St), 0);
        // A new output gets 0666 minus the umask: 022 gives 0644, 077 gives 0600 and 002 gives
        // 0664.
        EXPECT_EQ(St.st_mode & 0777, 0666 & ~std::stoul(Mask, nullptr, 8)) << "umask " << Mask;
    }
}
