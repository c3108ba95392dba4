// What the converter leaves on disk whichever way it ends: outputs whole or absent, sets of
// parts replaced whole, no temporary after a signal, a closed pipe or a lack of memory.
#include "cli/cli.h"
#include "cli/system.h"
#include "cli/temporaries.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

const std::string Cli = TRACETEXT_CLI;

class Outputs : public ::testing::Test {
protected:
    // LC_ALL=C keeps system error texts such as "(Permission denied)" and "(Is a directory)" in
    // the form the tests compare against.
    TProcessResult Run(std::vector<std::string> Args, const std::string& Input = {}) {
        return RunProcess(Cli, Args, Input, {"LC_ALL=C"});
    }
    // Runs a shell command line with $CLI and $DIR set.
    TProcessResult Shell(const std::string& Command) {
        // CLI and DIR are set as shell variables, so each Command refers to "$CLI" and "$DIR"
        // instead of having the paths spliced in.
        const std::string Line = "CLI='" + Cli + "' DIR='" + Dir.Path() + "' && " + Command;
        return RunProcess("/bin/sh", {"-c", Line}, {}, {"LC_ALL=C"});
    }
    std::string P(const std::string& Name) const { return Dir.Path(Name); }
    // The hidden names in the folder: temporaries.
    std::vector<std::string> Hidden() const {
        // Only names that start with a dot are gathered, which is the form the converter's
        // temporaries take, as ".long.txt.tracetext-…" below.
        std::vector<std::string> H;
        for (const auto& E : Entries(Dir.Path()))
            if (E[0] == '.') H.push_back(E);
        return H;
    }
    // Starts the converter with Args, its standard error going to Err; its process id.
    pid_t Start(const std::vector<std::string>& Args, const std::string& Err = "/dev/null") {
        // The child points its standard output at /dev/null and its standard error at Err, then
        // replaces itself with the converter. _exit(127) ends a child whose execv failed without
        // running the test process's exit handlers.
        const pid_t Pid = ::fork();
        if (Pid == 0) {
            const int Null = ::open("/dev/null", O_WRONLY);
            const int Log = ::open(Err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(Null, 1);
            ::dup2(Log, 2);
            std::vector<char*> Argv{const_cast<char*>(Cli.c_str())};
            for (const auto& A : Args)
                Argv.push_back(const_cast<char*>(A.c_str()));
            Argv.push_back(nullptr);
            ::execv(Cli.c_str(), Argv.data());
            ::_exit(127);
        }
        return Pid;
    }
    // Waits until a temporary of the folder holds data; false after some seconds.
    bool WaitForTemporaryData() const {
        // 10000 rounds of a 1 ms sleep, so the wait gives up after roughly ten seconds plus the
        // time the stat calls take.
        for (int I = 0; I < 10000; ++I) {
            for (const auto& E : Hidden()) {
                struct stat St;
                // A size above zero tells a temporary being written apart from one that has only
                // just been created.
                if (::stat(P(E).c_str(), &St) == 0 && St.st_size > 0) return true;
            }
            ::usleep(1000);
        }
        return false;
    }
    // The status of the process once it ended; -1 with WNOHANG while it runs.
    static int Wait(pid_t Pid, int Options = 0) {
        int Status = 0;
        // With WNOHANG, waitpid returns 0 while the child runs, which gives -1 here. A death by
        // signal maps as a shell does, so SIGINT (2) gives 130.
        if (::waitpid(Pid, &Status, Options) != Pid) return -1;
        return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    }
    TTempDir Dir;
};

} // namespace

// Each case prepares links in the folder, then runs the converter. It expects status 1, a part of
// the message, the Kept file unchanged and no temporary left behind.
TEST_F(Outputs, LinksAndSpellingsThatReachAnInputOrAnotherOutputAreRefused) {
    WriteFile(P("rec.rmd"), Recording(2000));
    WriteFile(P("a.rmd"), Recording(300));
    WriteFile(P("b.rmd"), Recording(5));
    const std::string Rec = ReadFile(P("rec.rmd"));
    // Reference lines are written to standard output, so the data cases can compare files against
    // what a clean conversion gives.
    auto Converted = [&](const char* Input) { return Run({"-o", "-", P(Input)}).Out; };
    struct {
        const char* What;
        std::string Setup; // a shell command run in the folder first
        std::string Command;
        std::string Err;  // a part of standard error
        std::string Kept; // a file that must hold Bytes afterwards
        std::string Bytes;
    } Cases[] = {
        {"a part that is a link to the input", "ln -s rec.rmd rec-2.txt",
         "\"$CLI\" -q --split=100 rec.rmd", "Unable to create rec-2.txt: it is the input rec.rmd",
         "rec.rmd", Rec},
        {"two parts that are one file", "echo x > X && ln -s X rec-1.txt && ln -s X rec-2.txt",
         "\"$CLI\" -q --split=100 rec.rmd", "Unable to create rec-2.txt: it is rec-1.txt too", "X",
         "x\n"},
        {"a part that is a link to another part", "echo y > rec-5.txt && ln -s rec-5.txt rec-2.txt",
         "\"$CLI\" -q --split=100 rec.rmd", "Unable to create rec-2.txt: it is rec-5.txt too",
         "rec-5.txt", "y\n"},
        {"standard input by a link of its own", "ln -s /dev/stdin in.rmd",
         "cat b.rmd | \"$CLI\" -q -j2 - in.rmd > out.txt",
         "standard input is read by an earlier job", "out.txt", Converted("b.rmd")},
        {"a part that is a hard link of another input", "ln rec.rmd a-3.txt",
         "\"$CLI\" -q --split=100 a.rmd rec.rmd", "it is the input rec.rmd", "rec.rmd", Rec},
        {"an output that is a dangling link to another output", "ln -s b.txt a.txt",
         "\"$CLI\" -q a.rmd b.rmd", "Unable to create b.txt: it is the output of a.rmd too",
         "b.txt", Converted("a.rmd")},
        {"an output that reaches another output through as many links as the system follows",
         "ln -s b.txt L40 && for i in $(seq 39 -1 1); do ln -s L$((i + 1)) L$i; done && mv L1 "
         "a.txt",
         "\"$CLI\" -q -j1 a.rmd b.rmd", "Unable to create b.txt: it is the output of a.rmd too",
         "b.txt", Converted("a.rmd")},
        {"parts that are links going round",
         "ln -s rec-3.txt rec-2.txt && ln -s z rec-3.txt && ln -s rec-2.txt z",
         "\"$CLI\" -q --split=100 rec.rmd",
         "Unable to create rec-2.txt: it is a link to another part of the same split", "rec.rmd",
         Rec},
        {"standard input under another name", "",
         "cat b.rmd | \"$CLI\" -q -j2 - /dev/stdin > out.txt",
         "standard input is read by an earlier job", "out.txt", Converted("b.rmd")},
        {"standard output that is another job's output", "", "\"$CLI\" -q a.rmd - < b.rmd > a.txt",
         "Unable to create -: standard output is the output of a.rmd", "a.txt", Converted("a.rmd")},
    };
    for (const auto& C : Cases) {
        // The folder goes back to the three recordings before each case. std::remove on a link
        // removes the link, not its target.
        for (const auto& E : Entries(P("")))
            if (E != "rec.rmd" && E != "a.rmd" && E != "b.rmd") std::remove(P(E).c_str());
        if (!C.Setup.empty()) {
            // The setup runs in DIR, so the relative names in the links resolve inside the test
            // folder.
            ASSERT_EQ(Shell("cd \"$DIR\" && " + C.Setup).Status, 0) << C.What;
        }
        // The commands use relative names, so the expected messages name files as the command
        // spelt them.
        const TProcessResult R = Shell("cd \"$DIR\" && " + C.Command);
        EXPECT_EQ(R.Status, 1) << C.What << ": " << R.Err;
        EXPECT_NE(R.Err.find(C.Err), std::string::npos) << C.What << ": " << R.Err;
        EXPECT_EQ(ReadFile(P(C.Kept)), C.Bytes) << C.What;
        // A refused job must also leave no temporary behind.
        EXPECT_EQ(Hidden(), std::vector<std::string>{}) << C.What;
    }
}

TEST_F(Outputs, StandardOutputByAnyNameKeepsWhatTheShellMadeOfIt) {
    WriteFile(P("rec.rmd"), Recording(3000));
    const std::string Lines = Run({"-o", "-", P("rec.rmd")}).Out;
    ASSERT_FALSE(Lines.empty());
    // log.txt is the very file the shell redirects standard output to, so the converter writing it
    // by name must act as it does for the other spellings of standard output.
    for (const char* Name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "log.txt"}) {
        const std::string N = Name;
        // Appended after what the file held, at the shell's offset, whatever came before.
        ASSERT_EQ(Shell("cd \"$DIR\" && echo hello > log.txt && \"$CLI\" -q -o " + N +
                        " rec.rmd >> log.txt")
                      .Status,
                  0)
            << N;
        // "hello" is kept and the lines follow it, so the converter appends at the shell's offset
        // instead of truncating.
        EXPECT_EQ(ReadFile(P("log.txt")), "hello\n" + Lines) << N;
        // The group and pipe checks below make sense only for names that reach standard output
        // itself, not for log.txt.
        if (N == "log.txt") continue;
        ASSERT_EQ(
            Shell("cd \"$DIR\" && { echo hi; \"$CLI\" -q -o " + N + " rec.rmd; echo bye; } > g.txt")
                .Status,
            0)
            << N;
        EXPECT_EQ(ReadFile(P("g.txt")), "hi\n" + Lines + "bye\n") << N;
        // Through a pipe, each name must still deliver exactly the lines and nothing more.
        const TProcessResult Piped = Shell("cd \"$DIR\" && \"$CLI\" -q -o " + N + " rec.rmd | cat");
        EXPECT_EQ(Piped.Out, Lines) << N;
    }
    // A picture by its name's extension; a split's parts beside the name, not in its file.
    ASSERT_EQ(Shell("cd \"$DIR\" && \"$CLI\" -q -o x.svg rec.rmd > x.svg").Status, 0);
    // rfind with position 0 checks only whether the file begins with an XML declaration.
    EXPECT_EQ(ReadFile(P("x.svg")).rfind("<?xml", 0), 0u);
    // 3000 samples split by 1000 give the parts so-1 to so-3, one digit wide. so.txt stays as the
    // shell left it, empty.
    ASSERT_EQ(Shell("cd \"$DIR\" && \"$CLI\" -q --split=1000 -o so.txt rec.rmd > so.txt").Status,
              0);
    EXPECT_EQ(ReadFile(P("so.txt")), "");
    EXPECT_EQ(ReadFile(P("so-1.txt")) + ReadFile(P("so-2.txt")) + ReadFile(P("so-3.txt")), Lines);
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

// The lines on the terminal by its own name: no status line runs into them.
TEST_F(Outputs, NoStatusLineOverLinesWrittenToTheTerminalByName) {
    // script runs the converter on a pseudo-terminal and records what reaches that terminal. The
    // lines themselves go to /dev/null, so R.Out holds only what standard error drew there.
    WriteFile(P("rec.rmd"), Recording(3000));
    auto Drawn = [&](const std::string& Output) {
        const TProcessResult R = Shell("cd \"$DIR\" && script -qec \"'$CLI' -o " + Output +
                                       " rec.rmd > /dev/null\" /dev/null");
        EXPECT_EQ(R.Status, 0) << R.Err;
        // The erase-to-end-of-line sequence is taken as the mark of a status line being drawn.
        return R.Out.find("\033[K") != std::string::npos;
    };
    // This first check shows a status line appears at all, so the next check's absence of one is
    // meaningful.
    EXPECT_TRUE(Drawn("out.txt")) << "a status line on this terminal to begin with";
    // /dev/tty is the same terminal, so drawing a status line there would run into the lines.
    EXPECT_FALSE(Drawn("/dev/tty"));
}

// Status 2 marks a command line refused before any conversion, and status 1 marks a failed job.
TEST_F(Outputs, StandardOutputAndErrorNamesThatCannotTakeTheOutputAreRefused) {
    WriteFile(P("rec.rmd"), Recording(300));
    const std::string Rec = ReadFile(P("rec.rmd"));
    struct {
        std::string Command;
        int Status;
        std::string Err;  // a part of what the converter said
        std::string Kept; // a file that must still begin with Bytes
        std::string Bytes;
    } Cases[] = {
        {"\"$CLI\" -q -o /dev/stdout rec.rmd >> rec.rmd", 1, "standard output is the input rec.rmd",
         "rec.rmd", Rec},
        {"\"$CLI\" -q -o /dev/fd/1 -t npy rec.rmd > x.npy", 2,
         "a regular file, not standard output", "x.npy", ""},
        {"\"$CLI\" -q -o /proc/self/fd/1 --rate=8000 -t wav rec.rmd > x.wav", 2,
         "a regular file, not standard output", "x.wav", ""},
        {"\"$CLI\" -q -o /dev/stdout --split=10 rec.rmd > x.txt", 2,
         "--split needs files, not standard output", "x.txt", ""},
        // The name's extension still chooses the type where the name is standard output's file.
        {"\"$CLI\" -q -o x.npy rec.rmd > x.npy", 2, "a regular file, not standard output", "x.npy",
         ""},
        {"\"$CLI\" -q -o /dev/stderr rec.rmd 2>&1", 2, "is standard error", "", ""},
        {"\"$CLI\" -q -o /dev/fd/2 rec.rmd 2>&1", 2, "is standard error", "", ""},
        // A log that standard error appends to keeps its lines.
        {"echo old > err.log && \"$CLI\" -q -o err.log rec.rmd 2>> err.log; s=$?; cat err.log; "
         "(exit $s)",
         2, "is standard error", "err.log", "old\n"},
    };
    for (const auto& C : Cases) {
        // The status is echoed because Shell's own status is that of its last command. For the
        // err.log case, "(exit $s)" hands on the converter's status after cat.
        const TProcessResult R = Shell("cd \"$DIR\" && " + C.Command + "; echo \"status $?\"");
        EXPECT_NE(R.Out.find("status " + std::to_string(C.Status)), std::string::npos)
            << C.Command << ": " << R.Out << R.Err;
        // With 2>&1 the converter's message arrives on standard output, so both streams are
        // searched.
        EXPECT_NE((R.Out + R.Err).find(C.Err), std::string::npos) << C.Command << ": " << R.Err;
        if (!C.Kept.empty()) {
            // Only a prefix is compared, since standard error may append its message after the
            // kept lines, as in err.log.
            EXPECT_EQ(ReadFile(P(C.Kept)).substr(0, C.Bytes.size()), C.Bytes) << C.Command;
        }
    }
    // No case may change the recording, even those that name it as standard output.
    EXPECT_EQ(ReadFile(P("rec.rmd")), Rec);
}

// An old part that cannot be removed is a failure said as such, never "removed".
TEST_F(Outputs, AnOldPartThatCannotBeRemovedIsSaid) {
    // 5000 samples split by 1000 give the parts rec-1 to rec-5.
    WriteFile(P("rec.rmd"), Recording(5000));
    ASSERT_EQ(Run({"-q", "--split=1000", P("rec.rmd")}).Status, 0);
    // What stands at rec-4.txt cannot be unlinked.
    std::remove(P("rec-4.txt").c_str());
    // A directory under a part's name cannot be removed by unlinking it, which forces the failure
    // path.
    ASSERT_EQ(::mkdir(P("rec-4.txt").c_str(), 0755), 0);
    WriteFile(P("rec.rmd"), Recording(2000));
    // 2000 samples give two parts, so rec-3 to rec-5 are stale. rec-3 and rec-5 are removed, rec-4
    // is reported with its error, and the status is 1.
    const TProcessResult R = Run({"--split=1000", P("rec.rmd")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "tracetext-cli: removed " + P("rec-3.txt") +
                         ", a part of an earlier, longer split\ntracetext-cli: removed " +
                         P("rec-5.txt") + ", a part of an earlier, longer split\n" +
                         "tracetext-cli: Unable to remove " + P("rec-4.txt") +
                         ", a part of an earlier split (Is a directory)\n");
    // The new parts still hold the whole conversion, despite the failed removal.
    EXPECT_EQ(ReadFile(P("rec-1.txt")) + ReadFile(P("rec-2.txt")),
              Run({"-o", "-", P("rec.rmd")}).Out);
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

TEST_F(Outputs, ASplitReplacesItsSetWhole) {
    // A longer recording's thirty parts, then a shorter one's twelve, of the same width: none of
    // the thirty is left, but a namesake of another recording's is kept, and it is said.
    WriteFile(P("rec.rmd"), Recording(30000));
    // 30000 samples give 30 parts, numbered two digits wide as rec-01 to rec-30.
    ASSERT_EQ(Run({"-q", "--split=1000", P("rec.rmd")}).Status, 0);
    auto Part = [](int N) {
        return std::string(N < 10 ? "rec-0" : "rec-") + std::to_string(N) + ".txt";
    };
    for (int N = 1; N <= 30; ++N)
        EXPECT_TRUE(FileExists(P(Part(N)))) << N;
    // With no rec-31, rec-32 does not continue the set, so it must be kept.
    WriteFile(P("rec-32.txt"), "not of this set: after a gap\r\n");
    // rec-17.txt is what this input would be converted to, so it is kept rather than removed as a
    // part.
    WriteFile(P("rec-17.rmd"), Recording(5));
    WriteFile(P("rec.rmd"), Recording(12000));
    const TProcessResult R = Run({"--split=1000", P("rec.rmd")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    // 12000 samples give twelve parts. rec-13 to rec-30 are 18 names, and keeping rec-17 leaves 17
    // removed.
    EXPECT_EQ(R.Err, "tracetext-cli: removed " + P("rec-13.txt") + " to " + P("rec-30.txt") +
                         ", 17 parts of an earlier, longer split\ntracetext-cli: kept " +
                         P("rec-17.txt") + ": it may be the output of " + P("rec-17.rmd") +
                         " rather than a part of an earlier split\n");
    std::vector<std::string> Expected = {"rec-17.rmd", "rec-17.txt", "rec-32.txt", "rec.rmd"};
    for (int N = 1; N <= 12; ++N)
        Expected.push_back(Part(N));
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Entries(P("")), Expected);
    const std::string Last = ReadFile(P("rec-12.txt"));
    // 12000 is an exact multiple of 1000, so the last part is full: one line per sample, 1000
    // lines.
    EXPECT_EQ(std::count(Last.begin(), Last.end(), '\n'), 1000);
    // With -n any part there skips the job, and an unrelated rec.txt does not.
    WriteFile(P("rec.txt"), "unrelated");
    std::remove(P("rec-01.txt").c_str());
    // With rec-01 gone, -n must still find rec-02 as a part of the set and skip the whole job.
    const TProcessResult Skipped = Run({"-n", "--split=1000", P("rec.rmd")});
    EXPECT_EQ(Skipped.Status, 0);
    EXPECT_EQ(Skipped.Err,
              "tracetext-cli: skipped " + P("rec.rmd") + ": " + P("rec-02.txt") + " exists\n");
    // A skipped job writes no part, so rec-01 does not come back.
    EXPECT_FALSE(FileExists(P("rec-01.txt")));
    // Everything but rec.txt and the two recordings is cleared, so no part is left for -n to find.
    for (const std::string& E : Entries(P("")))
        if (E != "rec.txt" && E != "rec.rmd" && E != "rec-17.rmd") std::remove(P(E).c_str());
    // Under --split the outputs are numbered parts, so rec.txt is no output of this job and -n
    // lets it run.
    EXPECT_EQ(Run({"-q", "-n", "--split=1000", P("rec.rmd")}).Status, 0);
    EXPECT_TRUE(FileExists(P("rec-12.txt")));
    EXPECT_EQ(ReadFile(P("rec.txt")), "unrelated");
}

TEST_F(Outputs, ASplitOfAnotherWidthReplacesTheEarlierNames) {
    // An earlier version's unpadded names, then the ten to ninety-nine parts of two digits, then
    // a split of one digit again: each set goes whole, a namesake's output stays, and -n sees
    // a part of any width.
    WriteFile(P("rec.rmd"), Recording(12000));
    // rec-7.txt is this input's output name, so it must survive every split below.
    WriteFile(P("rec-7.rmd"), Recording(5));
    for (int N = 1; N <= 14; ++N)
        WriteFile(P("rec-" + std::to_string(N) + ".txt"), "an earlier version's part\r\n");
    // rec-0, rec-1x and rec-x do not match part names: numbers start at 1 and are digits alone.
    for (const char* Other : {"rec-0.txt", "rec-1x.txt", "rec-x.txt"})
        WriteFile(P(Other), "no part\r\n");
    const std::vector<std::string> Others = {"rec-0.txt", "rec-1x.txt", "rec-7.rmd", "rec-x.txt",
                                             "rec.rmd"};
    const TProcessResult R = Run({"--split=1000", P("rec.rmd")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    // 12000 samples give rec-01 to rec-12. Of the fourteen unpadded names, rec-7 is kept and
    // rec-10 to rec-12 become the new parts themselves, which leaves 10 removed.
    EXPECT_EQ(R.Err, "tracetext-cli: removed " + P("rec-1.txt") + " to " + P("rec-14.txt") +
                         ", 10 parts of an earlier split numbered otherwise\ntracetext-cli: kept " +
                         P("rec-7.txt") + ": it may be the output of " + P("rec-7.rmd") +
                         " rather than a part of an earlier split\n");
    std::vector<std::string> Expected = Others;
    Expected.push_back("rec-7.txt");
    for (int N = 1; N <= 12; ++N)
        Expected.push_back((N < 10 ? "rec-0" : "rec-") + std::to_string(N) + ".txt");
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Entries(P("")), Expected);
    std::string Whole;
    // Names of ten bytes with two digits after "rec-" are the new parts. Entries gives them in
    // name order, which is part order.
    for (const std::string& E : Entries(P("")))
        if (E.size() == 10 && E.compare(0, 4, "rec-") == 0 && std::isdigit(E[4]) &&
            std::isdigit(E[5]))
            Whole += ReadFile(P(E));
    EXPECT_TRUE(Whole == Run({"-o", "-", P("rec.rmd")}).Out) << "the parts in name order";
    // Five parts of one digit: all twelve of two digits go; rec-7.txt is no part of this run.
    WriteFile(P("rec.rmd"), Recording(5000));
    // 5000 samples give one-digit parts rec-1 to rec-5, so all twelve two-digit names are of
    // another width.
    const TProcessResult Shorter = Run({"--split=1000", P("rec.rmd")});
    ASSERT_EQ(Shorter.Status, 0) << Shorter.Err;
    EXPECT_EQ(Shorter.Err, "tracetext-cli: removed " + P("rec-01.txt") + " to " + P("rec-12.txt") +
                               ", 12 parts of an earlier split numbered otherwise\n");
    Expected = Others;
    for (const char* Name :
         {"rec-1.txt", "rec-2.txt", "rec-3.txt", "rec-4.txt", "rec-5.txt", "rec-7.txt"})
        Expected.push_back(Name);
    std::sort(Expected.begin(), Expected.end());
    EXPECT_EQ(Entries(P("")), Expected);
    for (const char* Name : {"rec-1.txt", "rec-2.txt", "rec-3.txt", "rec-4.txt", "rec-5.txt"})
        std::remove(P(Name).c_str());
    // With no one-digit part present, a three-digit name is the only one -n can find, so -n must
    // see parts of any width.
    WriteFile(P("rec-007.txt"), "a part of three digits\r\n");
    std::remove(P("rec-7.txt").c_str());
    const TProcessResult Skipped = Run({"-n", "--split=1000", P("rec.rmd")});
    EXPECT_EQ(Skipped.Err,
              "tracetext-cli: skipped " + P("rec.rmd") + ": " + P("rec-007.txt") + " exists\n");
}

TEST_F(Outputs, EverySignalThatEndsTheProcessRemovesTheTemporariesFirst) {
    // Long enough that the signal comes while the parts are being written.
    WriteFile(P("long.rmd"), Recording(4000000));
    const std::string Older = "an earlier conversion\r\n";
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                             SIGXCPU, SIGVTALRM, SIGPROF, SIGRTMIN + 3}) {
        for (const char* Part : {"long-1.txt", "long-2.txt", "long-3.txt"})
            WriteFile(P(Part), Older);
        // 4000000 samples split by 1500000 give three parts, the last one shorter.
        const pid_t Pid = Start({"-q", "--block-size=4096", "--split=1500000", P("long.rmd")});
        ASSERT_GT(Pid, 0);
        // The first part is full and the second is being written.
        bool Writing = false;
        for (int I = 0; I < 10000 && !Writing; ++I) {
            // Two temporaries, with one holding data, are taken to mean the first part is written
            // and the second is under way. WaitForTemporaryData itself may wait up to ten seconds.
            Writing = Hidden().size() >= 2 && WaitForTemporaryData();
            if (!Writing) ::usleep(1000);
        }
        EXPECT_TRUE(Writing) << "signal " << Signal;
        ::kill(Pid, Signal);
        // 128 plus the signal means the process died by that signal after its cleanup rather than
        // exiting normally.
        EXPECT_EQ(Wait(Pid), 128 + Signal);
        for (const char* Part : {"long-1.txt", "long-2.txt", "long-3.txt"})
            EXPECT_EQ(ReadFile(P(Part)), Older) << "signal " << Signal << ", " << Part;
        EXPECT_EQ(Hidden(), std::vector<std::string>{}) << "signal " << Signal;
    }
}

TEST_F(Outputs, ASignalAtAnyMomentOfABatchLeavesNoTemporaryAndNoOtherMessage) {
    std::vector<std::string> Args = {"-q", "-j8"};
    // 300 small inputs with -j8 give many short jobs, so the signal falls at a varying stage of
    // the batch.
    for (int F = 0; F < 300; ++F) {
        const std::string Name = P(std::string("f").append(std::to_string(F)).append(".rmd"));
        WriteFile(Name, Recording(100));
        Args.push_back(Name);
    }
    TTempDir Logs;
    for (int Run = 0; Run < 20; ++Run) {
        const pid_t Pid = Start(Args, Logs.Path("err"));
        // From the moment the first files appear, a little later each run.
        while (Entries(P("")).size() == 300 && Wait(Pid, WNOHANG) < 0)
            ;
        // The signal's moment is what the runs vary, not a wait for something.
        ::usleep(static_cast<useconds_t>(Run * 150));
        ::kill(Pid, SIGINT);
        const int Status = Wait(Pid);
        // 130 is death by SIGINT, and 0 is a batch that finished before the signal came.
        EXPECT_TRUE(Status == 130 || Status == 0) << Status;
        EXPECT_EQ(Hidden(), std::vector<std::string>{}) << "run " << Run;
        // A batch cut short must print nothing at all on standard error, not even a partial
        // message.
        EXPECT_EQ(ReadFile(Logs.Path("err")), "") << "run " << Run;
        // Removing every .txt brings the folder back to exactly 300 entries, so the next run's
        // loop can wait again.
        for (const auto& E : Entries(P("")))
            if (E.find(".txt") != std::string::npos) std::remove(P(E).c_str());
    }
}

TEST_F(Outputs, AClosedPipeEndsTheConverterQuietly) {
    // The job that writes to the pipe ends the batch; the other job's temporary goes too.
    WriteFile(P("big.rmd"), Recording(3000000));
    WriteFile(P("b2.rmd"), Recording(3000000));
    // bash is needed for PIPESTATUS. $0 is the converter and $1 the folder. The job "-" writes to
    // the pipe that head closes after 100 bytes.
    const TProcessResult Piped = RunProcess(
        "/bin/bash", {"-c",
                      "cd \"$1\" && \"$0\" -j2 - big.rmd < b2.rmd | head -c100 >/dev/null;"
                      " echo \"${PIPESTATUS[0]}\"",
                      Cli, Dir.Path()});
    // 141 is 128 plus SIGPIPE's 13: the converter ends by the signal from the closed pipe.
    EXPECT_EQ(Piped.Out, "141\n");
    EXPECT_EQ(Piped.Err, "") << "no message for a reader that went away";
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
    // big.txt never appears: the other job's temporary is removed rather than completed.
    EXPECT_FALSE(FileExists(P("big.txt")));
}

TEST_F(Outputs, ARunKilledOutrightLeavesTemporariesThatTheNextRunRemoves) {
    WriteFile(P("long.rmd"), Recording(4000000));
    const pid_t Pid = Start({"-q", "--block-size=4096", P("long.rmd")});
    // SIGKILL cannot be handled, so the temporary being written stays behind; exactly one is
    // checked for below.
    ASSERT_TRUE(WaitForTemporaryData());
    ::kill(Pid, SIGKILL);
    Wait(Pid);
    ASSERT_EQ(Hidden().size(), 1u);
    // Another program's hidden file of a like name, and one of a live process, stay.
    const std::string Live =
        ".long.txt.tracetext-" + ProcessSpace() + "-" + std::to_string(::getpid()) + "-abcdef";
    // A process of another pid space may well run, whatever its id is here.
    WriteFile(P(".long.txt.tracetext-elsewhere-999999999-abcdef"), "");
    WriteFile(P(Live), "");
    WriteFile(P(".long.txt.other"), "");
    WriteFile(P("short.rmd"), Recording(3));
    // Writing long.txt again makes the converter look beside it for temporaries left by a dead run
    // of this pid space.
    const TProcessResult R = Run({"-o", P("long.txt"), P("short.rmd")});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "tracetext-cli: removed 1 temporary file that a killed run left beside " +
                         P("long.txt") + "\n");
    EXPECT_EQ(Hidden(),
              (std::vector<std::string>{".long.txt.other", Live,
                                        ".long.txt.tracetext-elsewhere-999999999-abcdef"}));
}

TEST_F(Outputs, TheLongestNamesGetTemporariesOfTheirOwn) {
    for (const std::string& Stem :
         {std::string(251, 'x'), std::string(125, 'e') + "\xC3\xA9", // 2-byte characters
          std::string(60, 'a') + std::string(63, 'b') + "\xE6\x97\xA5\xE6\x9c\xAC" +
              std::string(57, 'c') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}) {
        // The assert guards the stems so that every input and output name still fits in 255 bytes.
        ASSERT_LE(Stem.size() + 4, 255u);
        WriteFile(P(Stem + ".rmd"), Recording(3));
        const TProcessResult R = Run({"-f", "samples", P(Stem + ".rmd")});
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(ReadFile(P(Stem + ".txt")), "2\t2\r\n3\t3\r\n4\t4\r\n");
        EXPECT_EQ(Hidden(), std::vector<std::string>{});
    }
    // The part of the final name in a temporary's is cut before a character, never inside one,
    // unless the name is no UTF-8 at all.
    const std::string Space(16, 'f');
    struct {
        std::string Base, Kept;
    } Cuts[] = {
        {std::string(207, 'a') + "\xE6\x97\xA5\xE6\x97\xA5.txt", std::string(207, 'a')},
        {std::string(206, 'a') + "\xE6\x97\xA5\xE6\x97\xA5.txt",
         std::string(206, 'a') + "\xE6\x97\xA5"},
        {std::string(251, '\x80') + ".txt", std::string(209, '\x80')},
    };
    for (const auto& C : Cuts) {
        // 4294967295 is the largest 32-bit pid, which gives the longest pid field.
        const std::string Temp = TemporaryName(P(C.Base), Space, 4294967295ul, "abcdef");
        // The temporary's name is measured without the folder's prefix and must stay within 253 to
        // 255 bytes.
        EXPECT_LE(Temp.size() - P("").size(), 255u);
        EXPECT_GE(Temp.size() - P("").size(), 253u);
        TTemporaryOrigin Origin;
        ASSERT_TRUE(ParseTemporaryName(Temp.substr(P("").size()), Origin));
        EXPECT_TRUE(Origin.Cut);
        EXPECT_EQ(Origin.Space, Space);
        EXPECT_EQ(Origin.Pid, 4294967295ul);
        // About 209 bytes of the name fit: 206 'a' plus a 3-byte character fits, while 207 plus
        // one does not. The non-UTF-8 name is cut at byte 209 exactly.
        EXPECT_EQ(Origin.Base, C.Kept);
    }
}

TEST_F(Outputs, ANewOutputTakesTheFoldersDefaultAcl) {
    ASSERT_TRUE(FileExists("/usr/bin/setfacl")) << "the acl package is not installed";
    WriteFile(P("rec.rmd"), Recording(3));
    // The default ACL denies group and others, so a new file in DIR is created as 0600 whatever
    // the umask.
    const TProcessResult Acl = Shell("setfacl -d -m u::rw,g::-,o::- \"$DIR\"");
    // A file system without ACL support makes setfacl fail, and the test is then skipped rather
    // than failed.
    if (Acl.Status != 0) GTEST_SKIP() << "no ACLs on this file system: " << Acl.Err;
    ASSERT_EQ(Shell("cd \"$DIR\" && umask 022 && touch new && \"$CLI\" -q rec.rmd").Status, 0);
    struct stat Touched, Output;
    ASSERT_EQ(::stat(P("new").c_str(), &Touched), 0);
    ASSERT_EQ(::stat(P("rec.txt").c_str(), &Output), 0);
    // touch shows the mode the ACL gives a newly created file.
    EXPECT_EQ(Touched.st_mode & 0777, 0600u);
    // The converter's output must get the same mode, whereas a copy of the umask would have given
    // 0644.
    EXPECT_EQ(Output.st_mode & 0777, Touched.st_mode & 0777);
}

TEST_F(Outputs, AWriteProtectedOutputIsKeptForAnOrdinaryUser) {
    // As root every file is writable: the user's view needs the user.
    ASSERT_TRUE(FileExists("/usr/bin/setpriv")) << "util-linux's setpriv is not installed";
    WriteFile(P("rec.rmd"), Recording(3));
    // A write-protected rec.txt in a folder anyone may write, so replacing it by a rename would
    // succeed but must not happen.
    WriteFile(P("rec.txt"), "kept");
    ::chmod(P("rec.txt").c_str(), 0444);
    ::chmod(P("").c_str(), 0777);
    if (::getuid() == 0) {
        // As root, both files go to uid 65534, and the converter runs as that user, so the
        // permission check below applies.
        ASSERT_EQ(::chown(P("rec.txt").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(P("rec.rmd").c_str(), 65534, 65534), 0);
    }
    const std::string As =
        ::getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const TProcessResult R = Shell(As + "\"$CLI\" \"$DIR/rec.rmd\"");
    EXPECT_EQ(R.Status, 1);
    // The refusal names rec.txt and carries the system's reason, and no temporary stays behind.
    EXPECT_EQ(R.Err, "tracetext-cli: Unable to create " + P("rec.txt") + " (Permission denied)\n");
    EXPECT_EQ(ReadFile(P("rec.txt")), "kept");
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

TEST_F(Outputs, NotEnoughMemoryIsTheJobsFailure) {
#ifdef TRACETEXT_SANITIZED
    GTEST_SKIP() << "a sanitized program cannot start under a limit of its address space";
#endif
    ASSERT_TRUE(FileExists("/usr/bin/prlimit"));
    for (const char* Name : {"s1.rmd", "s2.rmd", "s3.rmd", "s4.rmd"})
        WriteFile(P(Name), Recording(3));
    // Four jobs of 1 GiB blocks under a 900 MB address-space limit, so each job's allocation
    // fails.
    const TProcessResult R = Shell("cd \"$DIR\" && prlimit --as=900000000 \"$CLI\" -j4"
                                   " --block-size=1073741824 s1.rmd s2.rmd s3.rmd s4.rmd");
    EXPECT_EQ(R.Status, 1);
    // Running out of memory fails a job with a message. It is not a crash of the process.
    EXPECT_NE(R.Err.find("tracetext-cli: Not enough memory for s1.rmd\n"), std::string::npos)
        << R.Err;
    EXPECT_NE(R.Err.find("tracetext-cli: 0 converted, 0 skipped, 4 failed\n"), std::string::npos)
        << R.Err;
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
}

TEST_F(Outputs, TheSignalStateOfTheCallerComesBack) {
    WriteFile(P("rec.rmd"), Recording(3));
    struct sigaction Mine {
    }, Before{}, After{};
    // A capture-free lambda converts to a plain function pointer, so the handler can be compared
    // after the run.
    Mine.sa_handler = [](int) {};
    sigemptyset(&Mine.sa_mask);
    ASSERT_EQ(::sigaction(SIGINT, &Mine, &Before), 0);
    sigset_t MaskBefore, MaskAfter;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &MaskBefore);
    std::vector<std::string> Args = {"tracetext-cli", "-q", P("rec.rmd")};
    std::vector<char*> Argv;
    for (auto& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    // CliMain runs inside this process, so any signal handler or mask it changes would stay in the
    // caller.
    EXPECT_EQ(CliMain(static_cast<int>(Args.size()), Argv.data()), 0);
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &After), 0);
    EXPECT_EQ(After.sa_handler, Mine.sa_handler);
    ::pthread_sigmask(SIG_SETMASK, nullptr, &MaskAfter);
    // Every signal's mask bit is compared, not just SIGINT's.
    for (int S = 1; S < NSIG; ++S)
        EXPECT_EQ(sigismember(&MaskAfter, S), sigismember(&MaskBefore, S)) << "signal " << S;
    ::sigaction(SIGINT, &Before, nullptr);
    EXPECT_TRUE(FileExists(P("rec.txt")));
}

// Names that only look like an output's, and a regular file that is standard input too, are
// inputs like any other.
TEST_F(Outputs, InputsThatAreNotOutputsAreConverted) {
    WriteFile(P("a.rmd"), Recording(300));
    // These names look like parts of rec.txt but are not (part numbers start at 1 and are digits
    // alone), so they are converted as inputs.
    for (const char* Name : {"rec-0.txt", "rec-00.txt", "rec-1x.txt"})
        WriteFile(P(Name), Recording(250));
    const std::string A = Run({"-o", "-", P("a.rmd")}).Out,
                      Rec = Run({"-o", "-", P("rec-0.txt")}).Out;
    ASSERT_FALSE(A.empty());
    // Part numbers start at 1 and are digits alone.
    for (const char* Input : {"rec-0.txt", "rec-00.txt", "rec-1x.txt"}) {
        for (const char* Part : {"rec-1.txt", "rec-2.txt", "rec-3.txt"})
            std::remove(P(Part).c_str());
        // 250 samples split by 100 give rec-1 to rec-3, which must hold the input's whole
        // conversion.
        const TProcessResult R =
            Shell(std::string("cd \"$DIR\" && \"$CLI\" -q --split=100 -o rec.txt ") + Input);
        EXPECT_EQ(R.Status, 0) << Input << ": " << R.Err;
        // The input is never treated as an old part to remove or overwrite.
        EXPECT_TRUE(ReadFile(P(Input)) == Recording(250)) << Input << " changed";
        EXPECT_TRUE(
            ReadFile(P("rec-1.txt")) + ReadFile(P("rec-2.txt")) + ReadFile(P("rec-3.txt")) == Rec)
            << Input << ": not its three parts";
    }
    // A file on standard input is read afresh, apart from the same file by its name.
    const TProcessResult R = Shell("cd \"$DIR\" && \"$CLI\" -q a.rmd - < a.rmd > out.txt");
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(ReadFile(P("a.txt")) == A) << "a.txt";
    EXPECT_TRUE(ReadFile(P("out.txt")) == A) << "standard output";
    EXPECT_EQ(Hidden(), std::vector<std::string>{});
}
