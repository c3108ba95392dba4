/*
 * Runs the built tracetext-cli as a separate process and checks its exit status, its standard
 * error text and the bytes it writes, using a small two-word recording read from files or from
 * standard input. Each test gets a fresh temporary directory from the CommandLine fixture, writes
 * its inputs there, runs the program through RunProcess with a chosen environment, and compares
 * the output byte for byte, CR LF line ends included. Status 0 means success, 1 a failed open,
 * create, read or write, and 2 a usage error whose text comes from UsageText. Some cases depend on
 * the host and run only where /dev/full, prlimit, strace or pandas are present.
 */
#include "support/testsupport.h"
#include "usage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace tracetext::test;

namespace {

// Path of the program under test, fixed at build time by the TRACETEXT_CLI macro; the pandas test
// also takes its directory to put on PATH.
const std::string Cli = TRACETEXT_CLI;
// Compared verbatim with what the program prints before the system's reason in parentheses, so it
// has to match the program's wording character for character.
const std::string Problem = "Problem has occured during conversion. The reason can be one of "
                            "following: - the disk is full - the source file is corrupted";

// Two data words and a scale record between them.
const std::string Sample = WordBytes({0x8081, 0x0000, 5, 11, 2500, 0, 0x7F82});

// Google Test builds a new fixture for each test, so every test starts with its own TTempDir and
// names made by Dir.Path cannot collide across tests.
class CommandLine : public ::testing::Test {
protected:
    // Sets LC_ALL=C so that messages and numbers come out in the C locale; tests that compare
    // locales call RunProcess directly with their own variable instead.
    TProcessResult Run(std::vector<std::string> Args, const std::string& Input = {}) {
        return RunProcess(Cli, Args, Input, {"LC_ALL=C"});
    }
    // Dir.Path(name) gives a path inside the directory; an empty name gives the directory itself,
    // which the open failure and the Entries listing below rely on.
    TTempDir Dir;
};

} // namespace

TEST_F(CommandLine, DefaultsToMillivoltsBothChannelsTabAndTheAutomaticName) {
    WriteFile(Dir.Path("rec.rmd"), Sample);
    TProcessResult R = Run({Dir.Path("rec.rmd")});
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Err, "");
    EXPECT_EQ(ReadFile(Dir.Path("rec.txt")), "1000\t0\r\n156.25\t-1000\r\n");
}

// Every case rewrites the same out.txt. The table shows -f samples giving the raw values 129/128
// and 130/127, -c picking one column, -d , changing only the decimal mark, --index numbering from
// 0 and --header naming each column by channel and unit, while --block-size=1 leaves the bytes
// unchanged.
TEST_F(CommandLine, OptionsSelectTheLineFormat) {
    WriteFile(Dir.Path("rec.rmd"), Sample);
    struct {
        std::vector<std::string> Options;
        const char* Output;
    } Cases[] = {
        {{"-f", "samples"}, "129\t128\r\n130\t127\r\n"},
        {{"--format=samples", "--channel=a"}, "129\r\n130\r\n"},
        {{"-c", "b"}, "0\r\n-1000\r\n"},
        {{"-c", "a", "-d", ","}, "1000\r\n156,25\r\n"},
        {{"--separator=space", "--decimal=."}, "1000 0\r\n156.25 -1000\r\n"},
        {{"-f", "samples", "--header", "--index"},
         "index\tA[samples]\tB[samples]\r\n0\t129\t128\r\n1\t130\t127\r\n"},
        {{"-c", "b", "--header", "--block-size=1"}, "B[mV]\r\n0\r\n-1000\r\n"},
    };
    for (const auto& C : Cases) {
        std::vector<std::string> Args = C.Options;
        // Options come before -o and the operand, so every case also checks that its options are
        // parsed ahead of a positional input.
        Args.insert(Args.end(), {"-o", Dir.Path("out.txt"), Dir.Path("rec.rmd")});
        TProcessResult R = Run(Args);
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(ReadFile(Dir.Path("out.txt")), C.Output) << ::testing::PrintToString(Args);
    }
}

// Every locale gives the same bytes unless -d locale asks for its separator.
TEST_F(CommandLine, TheDecimalPointOnEveryMachineAndTheLocalesOnRequest) {
    // Each option set runs once under LC_ALL=C as the reference, and the same standard output is
    // then demanded under German and French settings made through LC_ALL, through LANG or through
    // LC_NUMERIC alone; --info and -t svg are in the list so their numbers are held to the point
    // as well.
    WriteFile(Dir.Path("rec.rmd"), Sample);
    const std::vector<std::string> Options[] = {
        {"-o", "-"},
        {"--rate=3", "--index", "--header", "-o", "-"},
        {"--reduce=2", "--rate=3", "-o", "-"},
        {"--info", "--rate=3"},
        {"-t", "svg", "--rate=3", "-o", "-"},
    };
    for (const auto& O : Options) {
        std::vector<std::string> Args = O;
        Args.push_back(Dir.Path("rec.rmd"));
        const TProcessResult C = RunProcess(Cli, Args, {}, {"LC_ALL=C"});
        // ASSERT ends the test if the reference run fails, since comparing later runs against a
        // failed run's output would prove nothing.
        ASSERT_EQ(C.Status, 0) << C.Err;
        for (const char* Locale : {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8", "LC_NUMERIC=fr_FR"})
            EXPECT_EQ(RunProcess(Cli, Args, {}, {Locale}).Out, C.Out)
                << Locale << " " << ::testing::PrintToString(O);
    }
    // With -d locale the decimal mark comes from the environment: German gives 156,25, while
    // English and C give 156.25. In the case shown, a later -d . wins over an earlier -d locale,
    // and -d , gives the comma in any locale.
    const struct {
        const char* Locale;
        std::vector<std::string> Options;
        const char* Output;
    } Cases[] = {
        {"LC_ALL=de_DE.UTF-8", {"-d", "locale"}, "1000\t0\r\n156,25\t-1000\r\n"},
        {"LANG=de_DE.UTF-8", {"-d", "locale", "-c", "a"}, "1000\r\n156,25\r\n"},
        {"LC_ALL=en_US.UTF-8", {"-d", "locale"}, "1000\t0\r\n156.25\t-1000\r\n"},
        {"LC_ALL=C", {"-d", "locale"}, "1000\t0\r\n156.25\t-1000\r\n"},
        {"LC_ALL=de_DE.UTF-8", {"-d", "locale", "-d", "."}, "1000\t0\r\n156.25\t-1000\r\n"},
        {"LC_ALL=C", {"-d", ","}, "1000\t0\r\n156,25\t-1000\r\n"},
    };
    for (const auto& C : Cases) {
        std::vector<std::string> Args = C.Options;
        // -o - sends the result to standard output, so it can be compared with Out.
        Args.insert(Args.end(), {"-o", "-", Dir.Path("rec.rmd")});
        TProcessResult R = RunProcess(Cli, Args, {}, {C.Locale});
        EXPECT_EQ(R.Out, C.Output) << C.Locale << " " << ::testing::PrintToString(C.Options);
    }
}

// A spreadsheet's text: a header, the locale's decimal and list separators unless -d and -s
// say otherwise, CR LF, and .csv for the names the converter makes.
TEST_F(CommandLine, CsvIsTextForTheLocalesSpreadsheet) {
    // The column separator follows the decimal mark in effect: a decimal comma brings a semicolon
    // and a decimal point brings a comma. So -d . under German gives commas and -d , under English
    // gives semicolons, and -s overrides either choice. The header appears in every case, with or
    // without --header.
    WriteFile(Dir.Path("rec.rmd"), Sample);
    const char* const De = "LC_ALL=de_DE.UTF-8";
    const char* const En = "LC_ALL=en_US.UTF-8";
    // --rate=3 adds a t[s] column after index, and --reduce=2 folds the two A values 1000 and
    // 156.25 into one line holding their minimum and maximum under A_min and A_max.
    const struct {
        const char* Locale;
        std::vector<std::string> Options;
        const char* Output;
    } Cases[] = {
        {De, {"-t", "csv"}, "A[mV];B[mV]\r\n1000;0\r\n156,25;-1000\r\n"},
        {"LANG=de_DE.UTF-8", {"-t", "csv"}, "A[mV];B[mV]\r\n1000;0\r\n156,25;-1000\r\n"},
        {En, {"-t", "csv"}, "A[mV],B[mV]\r\n1000,0\r\n156.25,-1000\r\n"},
        {"LC_ALL=C", {"-t", "csv", "--header"}, "A[mV],B[mV]\r\n1000,0\r\n156.25,-1000\r\n"},
        {De, {"-t", "csv", "-d", "."}, "A[mV],B[mV]\r\n1000,0\r\n156.25,-1000\r\n"},
        {En, {"-t", "csv", "-d", ","}, "A[mV];B[mV]\r\n1000;0\r\n156,25;-1000\r\n"},
        {De, {"-t", "csv", "-s", "tab"}, "A[mV]\tB[mV]\r\n1000\t0\r\n156,25\t-1000\r\n"},
        {De,
         {"-t", "csv", "-d", ".", "-s", "semicolon"},
         "A[mV];B[mV]\r\n1000;0\r\n156.25;-1000\r\n"},
        {De,
         {"-t", "csv", "-f", "samples", "--index", "--rate=3"},
         "index;t[s];A[samples];B[samples]\r\n0;0,0;129;128\r\n1;0,3;130;127\r\n"},
        {En, {"-t", "csv", "--reduce=2", "-c", "a"}, "A_min[mV],A_max[mV]\r\n156.25,1000\r\n"},
    };
    for (const auto& C : Cases) {
        std::vector<std::string> Args = C.Options;
        Args.insert(Args.end(), {"-o", "-", Dir.Path("rec.rmd")});
        TProcessResult R = RunProcess(Cli, Args, {}, {C.Locale});
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Out, C.Output) << C.Locale << " " << ::testing::PrintToString(C.Options);
    }
    // Its own extension: the type from -o's, the automatic names and the parts.
    ASSERT_EQ(
        RunProcess(Cli, {"-q", "-o", Dir.Path("out.CSV"), Dir.Path("rec.rmd")}, {}, {De}).Status,
        0);
    // The upper-case .CSV extension alone selects csv, and the German locale gives semicolons and
    // decimal commas.
    EXPECT_EQ(ReadFile(Dir.Path("out.CSV")), "A[mV];B[mV]\r\n1000;0\r\n156,25;-1000\r\n");
    // With -t csv and no -o, the automatic name takes .csv instead of .txt.
    ASSERT_EQ(RunProcess(Cli, {"-q", "-t", "csv", Dir.Path("rec.rmd")}, {}, {En}).Status, 0);
    EXPECT_EQ(ReadFile(Dir.Path("rec.csv")), "A[mV],B[mV]\r\n1000,0\r\n156.25,-1000\r\n");
    // Each part of --split=2 counts its header as one of its lines, so with only channel B each
    // part holds the header and one value: two values make rec-1.csv and rec-2.csv and no third
    // part.
    ASSERT_EQ(
        RunProcess(Cli, {"-q", "-t", "csv", "--split=2", "-c", "b", Dir.Path("rec.rmd")}, {}, {En})
            .Status,
        0);
    EXPECT_EQ(ReadFile(Dir.Path("rec-1.csv")), "B[mV]\r\n0\r\n");
    EXPECT_EQ(ReadFile(Dir.Path("rec-2.csv")), "B[mV]\r\n-1000\r\n");
    EXPECT_FALSE(FileExists(Dir.Path("rec-3.csv")));
    // A decimal comma that the locale gives meets a comma that -s gives.
    const TProcessResult R =
        RunProcess(Cli, {"-t", "csv", "-s", "comma", Dir.Path("rec.rmd")}, {}, {De});
    // The German decimal comma with -s comma is the same conflict as -s comma -d , and ends as a
    // usage error, status 2.
    EXPECT_EQ(R.Status, 2);
    EXPECT_EQ(R.Err, UsageText("a comma cannot separate columns of numbers with a decimal comma; "
                               "use -d . or another separator"));
    // In csv the header fills the only line a part of --split=1 allows, so the run is refused even
    // without --header.
    EXPECT_EQ(Run({"-t", "csv", "--split=1", Dir.Path("rec.rmd")}).Err,
              UsageText("--split with csv needs room for a line after the header"));
}

// A name that promises a format the converter does not write is refused, whatever -t says.
TEST_F(CommandLine, NamesOfOtherFormatsAreRefused) {
    // Every extension in the list, in any letter case, is refused with status 2, both when -t is
    // absent and when -t text asks for text, and no file of that name appears.
    WriteFile(Dir.Path("rec.rmd"), Sample);
    for (const char* Extension : {"xlsx", "xls", "ods", "png", "jpg", "jpeg", "pdf", "mat", "h5",
                                  "hdf5", "parquet", "sr", "flac", "mp3", "XLSX", "Png"}) {
        const std::string Name = Dir.Path(std::string("out.") + Extension);
        for (const std::vector<std::string>& Type :
             {std::vector<std::string>{}, std::vector<std::string>{"-t", "text"}}) {
            std::vector<std::string> Args = Type;
            Args.insert(Args.end(), {"-o", Name, Dir.Path("rec.rmd")});
            const TProcessResult R = Run(Args);
            EXPECT_EQ(R.Status, 2) << Name;
            // The message names the extension in lower case, so XLSX and Png are expected as xlsx
            // and png while the path keeps the case as given; only ASCII letters are changed,
            // which covers every entry.
            std::string Lower = Extension;
            for (char& C : Lower)
                C = static_cast<char>(C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C);
            EXPECT_EQ(R.Err, UsageText("--output " + Name + ": the converter writes no " + Lower +
                                       " file; it writes text (.txt), csv, npy, wav and svg, by "
                                       "-t or -o's extension"));
            EXPECT_FALSE(FileExists(Name));
        }
    }
    // Any other name is text, as it always was.
    for (const char* Name : {"out.dat", "out.xlsx.txt", "out.mp3x", "xlsx"}) {
        ASSERT_EQ(Run({"-q", "-o", Dir.Path(Name), Dir.Path("rec.rmd")}).Status, 0) << Name;
        EXPECT_EQ(ReadFile(Dir.Path(Name)), "1000\t0\r\n156.25\t-1000\r\n") << Name;
    }
}

TEST_F(CommandLine, StandardInputAndOutput) {
    // With - as the input and no -o, data comes from standard input and the result goes to
    // standard output.
    TProcessResult R = Run({"-f", "samples", "-"}, Sample);
    EXPECT_EQ(R.Status, 0);
    EXPECT_EQ(R.Out, "129\t128\r\n130\t127\r\n");
    WriteFile(Dir.Path("rec.rmd"), Sample);
    R = Run({"-c", "a", "-o", "-", Dir.Path("rec.rmd")});
    EXPECT_EQ(R.Out, "1000\r\n156.25\r\n");
    // - as the input with a named -o writes the piped data to that file.
    R = Run({"-c", "a", "-o", Dir.Path("piped.txt"), "-"}, Sample);
    EXPECT_EQ(ReadFile(Dir.Path("piped.txt")), "1000\r\n156.25\r\n");
}

TEST_F(CommandLine, BatchGoesOnAfterAFailure) {
    // two.dat shows that the automatic name replaces any extension, not only .rmd; its single word
    // 0x0101 gives 1 and 1 as samples.
    WriteFile(Dir.Path("one.rmd"), Sample);
    WriteFile(Dir.Path("two.dat"), WordBytes({0x0101}));
    // The missing middle input is reported and counted as failed, but the files on either side are
    // still converted; the run ends with status 1 and the summary 2 converted, 0 skipped, 1
    // failed.
    TProcessResult R =
        Run({"-f", "samples", Dir.Path("one.rmd"), Dir.Path("missing.rmd"), Dir.Path("two.dat")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "tracetext-cli: Unable to open " + Dir.Path("missing.rmd") +
                         " (No such file or directory)\n"
                         "tracetext-cli: 2 converted, 0 skipped, 1 failed\n");
    EXPECT_EQ(ReadFile(Dir.Path("one.txt")), "129\t128\r\n130\t127\r\n");
    EXPECT_EQ(ReadFile(Dir.Path("two.txt")), "1\t1\r\n");
    // No output is created for an input that could not be opened.
    EXPECT_FALSE(FileExists(Dir.Path("missing.txt")));
}

TEST_F(CommandLine, UsageErrors) {
    const auto Usage = UsageText;
    const std::string Ambiguous = "option '--he' is ambiguous; possibilities: '--header' '--help'";
    const std::string WriteError = "tracetext-cli: write error: No space left on device\n";
    // The cases show that unique prefixes of long options are accepted (--fo=, --hea, --ra,
    // --vers), that ambiguous ones list every match, that a value may be joined or separate, that
    // -o takes the next word even when it is --, that operands may come anywhere, and that the
    // first bad option stops the parsing, so a later --help is never reached.
    struct {
        std::vector<std::string> Args;
        int Status;
        std::string Err;
        bool FullDisk = false; // standard output is /dev/full
    } Cases[] = {
        // The values.
        {{}, 2, Usage("no INPUT given")},
        {{"--format=volts", "x.rmd"}, 2, Usage("invalid format 'volts'")},
        {{"-c", "c", "x.rmd"}, 2, Usage("invalid channel 'c'")},
        {{"-s", "colon", "x.rmd"}, 2, Usage("invalid separator 'colon'")},
        {{"-d", ";", "x.rmd"}, 2, Usage("invalid decimal separator ';'")},
        {{"-s", "comma", "-d", ",", "x.rmd"},
         2,
         Usage("a comma cannot separate columns of numbers with a decimal comma; use -d . or "
               "another separator")},
        {{"--rate=0", "x.rmd"}, 2, Usage("invalid rate '0'")},
        {{"--rate=-44100", "x.rmd"}, 2, Usage("invalid rate '-44100'")},
        {{"--rate=44,1k", "x.rmd"}, 2, Usage("invalid rate '44,1k'")},
        {{"--split=0", "x.rmd"}, 2, Usage("invalid line count '0'")},
        {{"--split=10x", "x.rmd"}, 2, Usage("invalid line count '10x'")},
        {{"--split=10", "-o", "-", "x.rmd"}, 2, Usage("--split needs files, not standard output")},
        {{"--split=10", "-"}, 2, Usage("--split needs files, not standard output")},
        {{"--split=1", "--header", "x.rmd"},
         2,
         Usage("--split with --header needs room for a line after the header")},
        {{"-j", "0", "x.rmd"}, 2, Usage("invalid job count '0'")},
        {{"-j", "257", "x.rmd"}, 2, Usage("invalid job count '257'")},
        {{"--jobs=many", "x.rmd"}, 2, Usage("invalid job count 'many'")},
        {{"--block-size=0", "x.rmd"}, 2, Usage("invalid block size '0'")},
        {{"-o", "out.txt", "a.rmd", "b.rmd"}, 2, Usage("--output needs a single INPUT")},
        // Long options, whole or shortened.
        {{"--nonsense", "x.rmd"}, 2, Usage("unrecognized option '--nonsense'")},
        {{"--foo=bar", "x.rmd"}, 2, Usage("unrecognized option '--foo=bar'")},
        {{"--he", "x.rmd"}, 2, Usage(Ambiguous)},
        {{"--s=tab", "x.rmd"},
         2,
         Usage("option '--s=tab' is ambiguous; possibilities: '--separator' '--split' '--size'")},
        {{"--header=1", "x.rmd"}, 2, Usage("option '--header' doesn't allow an argument")},
        {{"--hea=", "x.rmd"}, 2, Usage("option '--header' doesn't allow an argument")},
        {{"--hea", "--split=1", "x.rmd"},
         2,
         Usage("--split with --header needs room for a line after the header")},
        {{"--fo=volts", "x.rmd"}, 2, Usage("invalid format 'volts'")},
        {{"--format", "volts", "x.rmd"}, 2, Usage("invalid format 'volts'")},
        {{"--jobs", "2"}, 2, Usage("no INPUT given")},
        {{"x.rmd", "--rate"}, 2, Usage("option '--rate' requires an argument")},
        {{"x.rmd", "--ra"}, 2, Usage("option '--rate' requires an argument")},
        // Short options, alone and clustered, the value joined or apart.
        {{"-x", "x.rmd"}, 2, Usage("invalid option -- 'x'")},
        {{"-qnx", "x.rmd"}, 2, Usage("invalid option -- 'x'")},
        {{"-q-", "x.rmd"}, 2, Usage("invalid option -- '-'")},
        {{"-o"}, 2, Usage("option requires an argument -- 'o'")},
        {{"x.rmd", "-qj"}, 2, Usage("option requires an argument -- 'j'")},
        {{"-qj0", "x.rmd"}, 2, Usage("invalid job count '0'")},
        {{"-j2"}, 2, Usage("no INPUT given")},
        {{"-j", "2"}, 2, Usage("no INPUT given")},
        {{"-fvolts", "x.rmd"}, 2, Usage("invalid format 'volts'")},
        {{"-qfsamples", "-cc", "x.rmd"}, 2, Usage("invalid channel 'c'")},
        {{"-o", "--"}, 2, Usage("no INPUT given")}, // a value, whatever it looks like
        // Operands anywhere; after "--" only operands, "-" among them.
        {{"x.rmd", "--format=volts"}, 2, Usage("invalid format 'volts'")},
        {{"-o", "out.txt", "a.rmd", "-q", "b.rmd"}, 2, Usage("--output needs a single INPUT")},
        {{"-o", "out.txt", "--", "-q", "x.rmd"}, 2, Usage("--output needs a single INPUT")},
        {{"--split=10", "--", "-"}, 2, Usage("--split needs files, not standard output")},
        // The first wrong option ends the parsing, and so do --help and --version.
        {{"--foo", "--bar", "x.rmd"}, 2, Usage("unrecognized option '--foo'")},
        {{"--foo", "--help"}, 2, Usage("unrecognized option '--foo'")},
        {{"--help", "--foo"}, 0, ""},
        {{"-V", "-x"}, 0, ""},
        {{"--help"}, 1, WriteError, true},
        {{"--vers"}, 1, WriteError, true},
    };
    for (const auto& C : Cases) {
        TProcessResult R;
        if (C.FullDisk) {
            // Through exec the program itself, not a shell, has the full device for its output.
            std::vector<std::string> Line{"-c", "exec \"$0\" \"$@\" >/dev/full", Cli};
            Line.insert(Line.end(), C.Args.begin(), C.Args.end());
            // LC_ALL=C keeps the system's reason in English, matching WriteError.
            R = RunProcess("/bin/sh", Line, {}, {"LC_ALL=C"});
        } else {
            R = Run(C.Args);
        }
        EXPECT_EQ(R.Status, C.Status) << ::testing::PrintToString(C.Args);
        EXPECT_EQ(R.Err, C.Err) << ::testing::PrintToString(C.Args);
    }
    // Help printed to a writable stdout exits 0, unlike the FullDisk case, where the same text
    // cannot be written and the status is 1.
    EXPECT_EQ(Run({"--help"}).Status, 0);
    EXPECT_NE(Run({"-h"}).Out.find("Usage: tracetext-cli"), std::string::npos);
    // Whole in a console of 80 columns, which wraps the 80th.
    std::istringstream Help(Run({"--help"}).Out);
    for (std::string Line; std::getline(Help, Line);)
        EXPECT_LE(Line.size(), 79u) << Line;
    // rfind from position 0 looks only at the start, so this checks that the version output begins
    // with the program name and a space.
    EXPECT_EQ(Run({"-V"}).Out.rfind("tracetext-cli ", 0), 0u);
}

TEST_F(CommandLine, RefusesAnOutputThatIsTheInputItself) {
    // Binary words are saved under a .txt name, so the automatic output name of this input is the
    // input itself.
    const std::string Original = WordBytes({0x0101, 0x0202});
    WriteFile(Dir.Path("list.txt"), Original);
    // A symbolic link and a hard link give two more names for the same file, so the cases below
    // pass only if the program spots the same file behind different spellings.
    ASSERT_EQ(::symlink(Dir.Path("list.txt").c_str(), Dir.Path("link.rmd").c_str()), 0);
    ASSERT_EQ(::link(Dir.Path("list.txt").c_str(), Dir.Path("hard.rmd").c_str()), 0);
    for (std::vector<std::string> Args : std::vector<std::vector<std::string>>{
             {Dir.Path("list.txt")}, // the automatic name of a ".txt" input is the input
             {"-o", Dir.Path("link.rmd"), Dir.Path("list.txt")},
             {"-o", Dir.Path("list.txt"), Dir.Path("hard.rmd")},
             {"-o", Dir.Path("./list.txt"), Dir.Path("list.txt")},
         }) {
        TProcessResult R = Run(Args);
        // Every case fails as a create error with status 1, and the input bytes must stay as they
        // were, so nothing is truncated before the refusal.
        EXPECT_EQ(R.Status, 1);
        EXPECT_NE(R.Err.find("Unable to create "), std::string::npos) << R.Err;
        EXPECT_EQ(ReadFile(Dir.Path("list.txt")), Original);
    }
}

TEST_F(CommandLine, CreateAndWriteFailures) {
    WriteFile(Dir.Path("rec.rmd"), Sample);
    // A missing directory in the -o path fails at creation, with the system's reason in
    // parentheses.
    TProcessResult R = Run({"-o", Dir.Path("no/such/out.txt"), Dir.Path("rec.rmd")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "tracetext-cli: Unable to create " + Dir.Path("no/such/out.txt") +
                         " (No such file or directory)\n");
    // /dev/full accepts the open but fails the writes, so the error is reported as a conversion
    // problem with the input's name, not as a create failure.
    if (FileExists("/dev/full")) {
        R = Run({"-o", "/dev/full", Dir.Path("rec.rmd")});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, "tracetext-cli: " + Dir.Path("rec.rmd") + ": " + Problem +
                             " (No space left on device)\n");
    }
    // The temporary directory itself cannot be opened as an input.
    R = Run({Dir.Path("")});
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find("Unable to open"), std::string::npos);
}

TEST_F(CommandLine, RealFailuresLeaveTheOlderOutputAsItWas) {
    std::string Words;
    // 200000 words make 400000 input bytes, enough for the text output to pass the 100000-byte
    // size limit below; each word has bit 15 set and a low byte that cycles through 1 to 255.
    for (int I = 0; I < 200000; ++I)
        Words += WordBytes({static_cast<std::uint16_t>(0x8000 | (1 + I % 255))});
    WriteFile(Dir.Path("rec.rmd"), Words);
    const std::string Older = "an earlier conversion\r\n";
    // prlimit runs the program with a file size limit of 100000 bytes; the case is skipped without
    // notice where prlimit is absent.
    if (FileExists("/usr/bin/prlimit")) {
        // A file size limit: the write fails with EFBIG.
        WriteFile(Dir.Path("out.txt"), Older);
        TProcessResult R =
            RunProcess("/usr/bin/prlimit", {"--fsize=100000", Cli, "-q", "-o", Dir.Path("out.txt"),
                                            Dir.Path("rec.rmd")});
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err,
                  "tracetext-cli: " + Dir.Path("rec.rmd") + ": " + Problem + " (File too large)\n");
        // The earlier content must survive, so a failed conversion may neither replace nor
        // truncate an existing output.
        EXPECT_EQ(ReadFile(Dir.Path("out.txt")), Older) << "no half-written output";
    }
    if (FileExists("/usr/bin/strace")) {
        // A read error in the middle of the input, injected into the real system call.
        WriteFile(Dir.Path("out.txt"), Older);
        // strace follows child processes with -f, sends its own trace to /dev/null so R.Err holds
        // only the program's messages, limits itself to calls on rec.rmd with -P, and makes the
        // third read of that file fail with EIO.
        TProcessResult R = RunProcess("/usr/bin/strace",
                                      {"-f", "-o", "/dev/null", "-P", Dir.Path("rec.rmd"), "-e",
                                       "trace=read", "-e", "inject=read:error=EIO:when=3", Cli,
                                       "-q", "-o", Dir.Path("out.txt"), Dir.Path("rec.rmd")},
                                      {}, TracedEnv);
        EXPECT_EQ(R.Status, 1);
        EXPECT_EQ(R.Err, "tracetext-cli: " + Dir.Path("rec.rmd") + ": " + Problem +
                             " (Input/output error)\n");
        EXPECT_EQ(ReadFile(Dir.Path("out.txt")), Older);
    }
    // After both failures the directory holds just the input and the untouched output, so no
    // intermediate file is left.
    EXPECT_EQ(Entries(Dir.Path("")), (std::vector<std::string>{"out.txt", "rec.rmd"}))
        << "no temporary left behind";
}

TEST_F(CommandLine, BadNames) {
    const std::string Data = WordBytes({0x8081});
    // Names with spaces, quotes and non-ASCII characters are names like any other.
    for (const char* Name :
         {"with space.rmd", "quote\"d'.rmd", "mesure été 名前.rmd", "-dash.rmd"}) {
        WriteFile(Dir.Path(Name), Data);
        // -- keeps every name after it an operand, whatever it starts with.
        TProcessResult R = Run({"-q", "--", Dir.Path(Name)});
        EXPECT_EQ(R.Status, 0) << Name << R.Err;
        std::string Out = Dir.Path(Name);
        // The automatic name swaps the last four characters, .rmd, for .txt; every name in the
        // list ends in .rmd.
        Out.replace(Out.size() - 4, 4, ".txt");
        EXPECT_EQ(ReadFile(Out), "1000\t0\r\n") << Name;
    }
    ::mkdir(Dir.Path("folder.rmd").c_str(), 0700);
    // Only the start of standard error is compared, which lets the /proc case leave out the
    // system's reason.
    struct {
        std::vector<std::string> Args;
        std::string Err;
    } Cases[] = {
        {{Dir.Path("missing.rmd")},
         "Unable to open " + Dir.Path("missing.rmd") + " (No such file or directory)"},
        {{Dir.Path("folder.rmd")},
         "Unable to open " + Dir.Path("folder.rmd") + " (Is a directory)"},
        {{""}, "Unable to open  (No such file or directory)"},
        {{"-o", "", Dir.Path("with space.rmd")}, "Unable to create  (No such file or directory)"},
        {{"-o", Dir.Path("folder.rmd"), Dir.Path("with space.rmd")},
         "Unable to create " + Dir.Path("folder.rmd") + " (Is a directory)"},
        {{"-o", "/proc/tracetext.txt", Dir.Path("with space.rmd")},
         "Unable to create /proc/tracetext.txt"},
    };
    for (const auto& C : Cases) {
        TProcessResult R = Run(C.Args);
        EXPECT_EQ(R.Status, 1) << ::testing::PrintToString(C.Args);
        EXPECT_EQ(R.Err.rfind("tracetext-cli: " + C.Err, 0), 0u) << R.Err;
    }
    // The input of the failed -o cases is read but never changed.
    EXPECT_EQ(ReadFile(Dir.Path("with space.rmd")), Data) << "nothing lost";
}

// The README's pandas recipe, as a user runs it after the quick start.
TEST_F(CommandLine, TheReadmesPandasRecipeReadsNumbers) {
    // Skipped where pandas cannot be imported, except in CI, marked by CI=true, where a missing
    // pandas fails the test instead.
    if (RunProcess("/usr/bin/python3", {"-c", "import pandas"}).Status != 0) {
        const char* Ci = std::getenv("CI");
        ASSERT_FALSE(Ci != nullptr && std::string(Ci) == "true") << "CI installs python3-pandas";
        GTEST_SKIP() << "python3-pandas is not installed";
    }
    // The recipe is found by its first command, indented four spaces, and taken up to the next
    // blank line; if no blank line follows, npos minus At makes substr take the rest of the
    // README.
    const std::string Readme = ReadFile(TRACETEXT_README);
    const std::size_t At =
        Readme.find("    tracetext-cli --rate=44100 --header -o rec.txt rec.rmd");
    ASSERT_NE(At, std::string::npos);
    const std::string Recipe = Readme.substr(At, Readme.find("\n\n", At) - At);
    WriteFile(Dir.Path("rec.rmd"), Sample);
    // The directory of the built program goes first on PATH, so the recipe's tracetext-cli is the
    // one under test.
    const std::string Bin = Cli.substr(0, Cli.rfind('/'));
    // The recipe must yield numeric columns in both the C and the German locale.
    for (const char* Locale : {"LC_ALL=C", "LC_ALL=de_DE.UTF-8"}) {
        // bash -e stops at the recipe's first failing command and -u at an unset variable; the
        // word recipe becomes $0, the directory $1 and the recipe text $2, which eval runs inside
        // that directory.
        const TProcessResult R = RunProcess(
            "/bin/bash", {"-euc", "cd \"$1\" && eval \"$2\"", "recipe", Dir.Path(), Recipe}, {},
            {"PATH=" + Bin + ":/usr/bin:/bin", Locale});
        EXPECT_EQ(R.Status, 0) << R.Err << Recipe;
        // Each column a number: float64, or int64 where every value is whole.
        std::istringstream Lines(R.Out);
        std::string Line;
        std::vector<std::string> Columns;
        // Reads pandas' listing of column types, one name and type per line, until its closing
        // dtype: object line.
        while (std::getline(Lines, Line) && Line != "dtype: object") {
            // The type is the last space-separated word on the line and the column name the first.
            const std::string Type = Line.substr(Line.find_last_of(' ') + 1);
            EXPECT_TRUE(Type == "float64" || Type == "int64") << Line;
            Columns.push_back(Line.substr(0, Line.find(' ')));
        }
        // The recipe's --rate and --header give a time column before the two channel columns.
        EXPECT_EQ(Columns, (std::vector<std::string>{"t[s]", "A[mV]", "B[mV]"})) << R.Out;
    }
}
