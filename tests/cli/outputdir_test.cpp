// -O, --output-dir: every output in one folder, named as beside its input, with the plan's
// refusals, the temporaries and the parts of a split there too.
#include "cli/system.h"
#include "support/testsupport.h"
#include "usage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

const std::string Cli = TRACETEXT_CLI;

class OutputDir : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* Folder : {"a", "b", "out"})
            ::mkdir(P(Folder).c_str(), 0755);
        WriteFile(P("a/x.rmd"), Recording(300));
        WriteFile(P("a/rec.rmd"), Recording(40));
        WriteFile(P("b/rec.rmd"), Recording(50));
        WriteFile(P("b/y.dat"), MixedRecording(500));
    }
    TProcessResult Run(std::vector<std::string> Args, const std::string& Input = {}) {
        return RunProcess(Cli, Args, Input, {"LC_ALL=C"});
    }
    // The lines a conversion of Input writes with Args.
    std::string Converted(const std::string& Input, std::vector<std::string> Args = {}) {
        Args.insert(Args.end(), {"-o", "-", P(Input)});
        return Run(Args).Out;
    }
    std::string P(const std::string& Name) const { return Dir.Path(Name); }
    TTempDir Dir;
};

} // namespace

TEST_F(OutputDir, EveryOutputGoesToTheFolderNamedAsBesideItsInput) {
    const TProcessResult R = Run({"-O", P("out"), P("a/x.rmd"), P("b/y.dat")});
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(Entries(P("out")), (std::vector<std::string>{"x.txt", "y.txt"}));
    EXPECT_TRUE(ReadFile(P("out/x.txt")) == Converted("a/x.rmd"));
    EXPECT_TRUE(ReadFile(P("out/y.txt")) == Converted("b/y.dat"));
    EXPECT_EQ(Entries(P("a")), (std::vector<std::string>{"rec.rmd", "x.rmd"}));
    // A folder spelt with its slash, and the type's extension.
    ASSERT_EQ(Run({"-q", "--output-dir=" + P("out/"), "-t", "npy", P("a/x.rmd")}).Status, 0);
    EXPECT_TRUE(FileExists(P("out/x.npy")));
    // A split's parts, their width and -n, there as beside the input.
    ASSERT_EQ(Run({"-q", "-O", P("out"), "--split=30", P("a/x.rmd")}).Status, 0);
    for (const char* Part : {"out/x-01.txt", "out/x-10.txt"})
        EXPECT_TRUE(FileExists(P(Part))) << Part;
    EXPECT_FALSE(FileExists(P("out/x-11.txt")));
    const TProcessResult Skipped = Run({"-n", "-O", P("out"), "--split=30", P("a/x.rmd")});
    EXPECT_EQ(Skipped.Err,
              "tracetext-cli: skipped " + P("a/x.rmd") + ": " + P("out/x-01.txt") + " exists\n");
    // A relative folder from the current one.
    const TProcessResult Relative = RunProcess(
        "/bin/sh", {"-c", "cd \"$1\" && \"$2\" -q -O out b/rec.rmd", "sh", Dir.Path(), Cli});
    EXPECT_EQ(Relative.Status, 0) << Relative.Err;
    EXPECT_TRUE(ReadFile(P("out/rec.txt")) == Converted("b/rec.rmd"));
}

TEST_F(OutputDir, ThePlanRefusesWhatWouldMeetInTheFolder) {
    // Two inputs of one name from different folders have one output: the second is refused.
    TProcessResult R = Run({"-O", P("out"), P("a/rec.rmd"), P("b/rec.rmd")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "tracetext-cli: Unable to create " + P("out/rec.txt") +
                         ": it is the output of " + P("a/rec.rmd") +
                         " too\ntracetext-cli: 1 converted, 0 skipped, 1 failed\n");
    EXPECT_TRUE(ReadFile(P("out/rec.txt")) == Converted("a/rec.rmd"));
    // Likewise their splits' parts.
    R = Run({"-q", "--split=10", "-O", P("out"), P("a/rec.rmd"), P("b/rec.rmd")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "tracetext-cli: Unable to create " + P("out/rec-1.txt") +
                         ": it is the output of " + P("a/rec.rmd") +
                         " too\ntracetext-cli: 1 converted, 0 skipped, 1 failed\n");
    // An output in the folder that is an input is refused, and the input kept.
    WriteFile(P("out/z.txt"), Recording(20));
    R = Run({"-O", P("out"), P("out/z.txt")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "tracetext-cli: Unable to create " + P("out/z.txt") + ": it is the input " +
                         P("out/z.txt") + "\n");
    EXPECT_EQ(ReadFile(P("out/z.txt")), Recording(20));
    // What a killed run left in the folder is removed there.
    const std::string Stale = ".rec-2.txt.tracetext-" + ProcessSpace() + "-999999999-abcdef";
    WriteFile(P("out/" + Stale), "");
    R = Run({"--split=30", "-O", P("out"), P("b/rec.rmd")});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Err, "tracetext-cli: removed 1 temporary file that a killed run left beside " +
                         P("out/rec-1.txt") + "\ntracetext-cli: removed " + P("out/rec-3.txt") +
                         " to " + P("out/rec-4.txt") + ", 2 parts of an earlier, longer split\n");
    EXPECT_FALSE(FileExists(P("out/" + Stale)));
}

TEST_F(OutputDir, AFolderThatCannotTakeTheOutputsIsAUsageErrorBeforeAnything) {
    WriteFile(P("file"), "a file");
    const std::vector<TUsageCase> Cases = {
        {{"-O", P("none")}, "--output-dir " + P("none") + ": no such folder"},
        {{"-O", P("file")}, "--output-dir " + P("file") + " is not a folder"},
        {{"-O", P("file/")}, "--output-dir " + P("file/") + ": no such folder"},
        {{"--output-dir="}, "invalid --output-dir '': the name of a folder"},
        {{"-O", P("out"), "-o", P("x.txt")},
         "--output-dir does not go with --output, which names a single output"},
        {{"-O", P("out"), "--info"}, "--info writes no file: -O does not go with it"},
        {{"-O", P("out"), "-"},
         "--output-dir names each output after its INPUT, and standard input has no name: use "
         "-o"},
    };
    ExpectUsageErrors(Cases, P("a/x.rmd"),
                      [this](std::vector<std::string> Args) { return Run(Args); });
    EXPECT_EQ(Entries(P("out")), std::vector<std::string>{});
    EXPECT_EQ(Entries(P("a")), (std::vector<std::string>{"rec.rmd", "x.rmd"}));
}

TEST_F(OutputDir, AFolderThatCannotBeWrittenIsRefusedForAnOrdinaryUser) {
    // As root every folder is writable: the user's view needs the user.
    ASSERT_TRUE(FileExists("/usr/bin/setpriv")) << "util-linux's setpriv is not installed";
    ::chmod(P("").c_str(), 0755);
    ::chmod(P("a").c_str(), 0777);
    ::chmod(P("out").c_str(), 0555);
    const std::string As =
        ::getuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const TProcessResult R =
        RunProcess("/bin/sh", {"-c", As + "\"$1\" -O \"$2\" \"$3\" \"$4\"", "sh", Cli, P("out"),
                               P("a/x.rmd"), P("a/rec.rmd")});
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, UsageText("--output-dir " + P("out") + ": the folder cannot be written"));
    EXPECT_EQ(Entries(P("out")), std::vector<std::string>{});
    EXPECT_EQ(Entries(P("a")), (std::vector<std::string>{"rec.rmd", "x.rmd"}));
}
