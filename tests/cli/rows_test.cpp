// What the first count of a file's samples settles: the width of a split's part numbers and
// --reduce-to's rows, read back as a script reads them.
#include "support/testsupport.h"
#include "usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace tracetext::test;

namespace {

// The converter under test, at the path the TRACETEXT_CLI macro names.
const std::string Cli = TRACETEXT_CLI;
const std::string Python = "/usr/bin/python3";

// Each test gets its own temporary folder Dir, so the names a run writes can be listed and
// compared as a whole.
class Rows : public ::testing::Test {
protected:
    // Input becomes the converter's standard input, and LC_ALL=C runs it in the C locale, so its
    // text does not follow the caller's locale.
    TProcessResult Run(std::vector<std::string> Args, const std::string& Input = {}) {
        return RunProcess(Cli, Args, Input, {"LC_ALL=C"});
    }
    std::string P(const std::string& Name) const { return Dir.Path(Name); }
    // The folder's names other than the recording's.
    std::vector<std::string> Outputs() const {
        // Every entry of the folder except rec.rmd, in the order Entries gives them. The tests
        // compare this whole list with PartNames' sorted one, so that order matters.
        std::vector<std::string> O;
        for (const auto& E : Entries(Dir.Path()))
            if (E != "rec.rmd") O.push_back(E);
        return O;
    }
    void Clear() const {
        // Removing every output between cases keeps an earlier case's parts, which may be more
        // numerous, from being counted in the next case.
        for (const auto& E : Outputs())
            std::remove(P(E).c_str());
    }
    TTempDir Dir;
};

// The names "rec-1.txt" ... of Parts parts numbered with Width digits.
std::vector<std::string> PartNames(int Parts, int Width) {
    std::vector<std::string> Names;
    for (int N = 1; N <= Parts; ++N) {
        const std::string Digits = std::to_string(N);
        // Width minus the count of digits is the number of leading zeros, and min keeps that
        // number from going negative when N has more digits than Width. With Parts 10 and Width 2,
        // N=1 gives rec-01.txt and N=10 gives rec-10.txt.
        Names.push_back("rec-" +
                        std::string(Width - std::min(Width, static_cast<int>(Digits.size())), '0') +
                        Digits + ".txt");
    }
    // The names are sorted as text, not as numbers: PartNames(12, 1) gives rec-1, rec-10, rec-11,
    // rec-12, rec-2 and so on, the order of a listing.
    std::sort(Names.begin(), Names.end());
    return Names;
}

} // namespace

TEST_F(Rows, APartsNumberHasTheDigitsOfTheLastPart) {
    // --header counts its line among each part's lines, so 18 samples at --split=3 fill 9 parts of
    // two rows each. Reduced rows are the samples divided by N, rounded up: 5000 samples at
    // --reduce=51 give 99 rows and 10 parts, and at --reduce=56 give 90 rows and 9 parts. A
    // recording with no samples, run with --header, still makes one part that holds only the
    // header.
    struct {
        int Samples;
        std::vector<std::string> Args;
        int Parts, Width;
    } Cases[] = {
        {9, {"--split=1"}, 9, 1},
        {10, {"--split=1"}, 10, 2},
        {18, {"--split=3", "--header"}, 9, 1}, // two lines a part after the header
        {19, {"--split=3", "--header"}, 10, 2},
        {7150, {"--split=10"}, 715, 3},
        // The range's samples and the reduced rows are what is counted.
        {5000, {"--split=10", "--from=1000", "--to=1100"}, 10, 2},
        {5000, {"--split=10", "--reduce=50"}, 10, 2},
        {5000, {"--split=10", "--reduce=51"}, 10, 2},
        {5000, {"--split=10", "--reduce=56"}, 9, 1},
        {0, {"--split=10", "--header"}, 1, 1},
    };
    for (const auto& C : Cases) {
        Clear();
        WriteFile(P("rec.rmd"), Recording(C.Samples));
        std::vector<std::string> Args = {"-q"};
        Args.insert(Args.end(), C.Args.begin(), C.Args.end());
        Args.push_back(P("rec.rmd"));
        // The printed arguments label each failure with its case.
        const std::string Case = ::testing::PrintToString(Args);
        ASSERT_EQ(Run(Args).Status, 0) << Case;
        EXPECT_EQ(Outputs(), PartNames(C.Parts, C.Width)) << Case;
        // The parts in name order, as a script globs them, are the whole output.
        Args.insert(Args.end() - 1, {"-o", "-"});
        Args.erase(std::find(Args.begin(), Args.end(), C.Args[0]));
        const std::string Whole = Run(Args).Out;
        // The script joins the folder's rec-*.txt files in sorted name order, as a script's glob
        // would. Only zero padding makes that order match the parts' numeric order.
        const TProcessResult Py =
            RunProcess(Python, {"-c",
                                "import glob, sys; sys.stdout.buffer.write(b''.join("
                                "open(n, 'rb').read() for n in sorted(glob.glob(sys.argv[1] + "
                                "'/rec-*.txt'))))",
                                Dir.Path()});
        // With --header, Head is the first line of the whole output, including its newline;
        // otherwise Head is empty and the loop below does nothing.
        const std::string Head = std::find(C.Args.begin(), C.Args.end(), "--header") != C.Args.end()
                                     ? Whole.substr(0, Whole.find('\n') + 1)
                                     : std::string();
        std::string Joined = Py.Out;
        // Each part has its own header; the whole output has one.
        for (std::size_t At; !Head.empty() && (At = Joined.find(Head, 1)) != std::string::npos;)
            Joined.erase(At, Head.size());
        // EXPECT_TRUE is used with ==, so a failure prints the case rather than both outputs.
        EXPECT_TRUE(Joined == Whole) << Case << ": the parts in name order are not the output";
    }
}

TEST_F(Rows, StandardInputsPartsAreNumberedWithoutZeros) {
    // A pipe cannot be read twice: its parts are numbered as they come.
    const TProcessResult R = Run({"-q", "--split=1", "-o", P("rec.txt"), "-"}, Recording(12));
    ASSERT_EQ(R.Status, 0) << R.Err;
    // With -o rec.txt the parts are rec-1.txt to rec-12.txt, and the folder holds nothing else,
    // not even rec.txt itself.
    EXPECT_EQ(Entries(Dir.Path()), PartNames(12, 1));
}

TEST_F(Rows, ReduceToGivesTheLeastReductionThatFits) {
    // Reduce is the least N for which ceil(samples / N) rows, plus the header when one is asked
    // for, fit within the limit. For 100000 samples in 1000 lines with a header, N=101 gives 991
    // rows, while N=100 gives 1000 rows, one line too many. With --from=100 --to=351 there are 251
    // samples: N=26 gives 10 rows and N=25 gives 11, so the sample at --to is not included.
    struct {
        int Samples;
        std::vector<std::string> Args;
        int Reduce; // the --reduce=N it must equal
    } Cases[] = {
        {100000, {"--reduce-to=1000", "--header"}, 101}, // 991 rows and the header
        {100000, {"--reduce-to=1000"}, 100},
        {999, {"--reduce-to=1000", "--header"}, 1},
        {1000, {"--reduce-to=1000", "--header"}, 2},
        {1000, {"--reduce-to=1048576"}, 1},
        {5000, {"--reduce-to=10", "--from=100", "--to=350"}, 25},
        {5000, {"--reduce-to=10", "--from=100", "--to=351"}, 26},
        {5000, {"--reduce-to=1", "--index"}, 5000},
    };
    // Every run here writes to standard output, so nothing is left in the folder between cases.
    for (const auto& C : Cases) {
        WriteFile(P("rec.rmd"), Recording(C.Samples));
        std::vector<std::string> Args = C.Args;
        Args.insert(Args.end(), {"-o", "-", P("rec.rmd")});
        const std::string Case = ::testing::PrintToString(Args);
        const TProcessResult R = Run(Args);
        ASSERT_EQ(R.Status, 0) << Case << R.Err;
        // Given is the same run with --reduce-to removed and --reduce=N put first. Matching on the
        // prefix finds the option whatever its value.
        std::vector<std::string> Given = Args;
        Given.erase(std::find_if(Given.begin(), Given.end(), [](const std::string& A) {
            return A.rfind("--reduce-to", 0) == 0;
        }));
        Given.insert(Given.begin(), "--reduce=" + std::to_string(C.Reduce));
        EXPECT_TRUE(R.Out == Run(Given).Out) << Case << ": not --reduce=" << C.Reduce;
        const long Lines = std::count(R.Out.begin(), R.Out.end(), '\n');
        // The limit is read back from C.Args[0], which is the --reduce-to option in every case.
        const std::string Limit = C.Args[0].substr(std::string("--reduce-to=").size());
        EXPECT_LE(Lines, std::stol(Limit)) << Case;
        // One less would be too many rows.
        if (C.Reduce > 1) {
            Given[0] = "--reduce=" + std::to_string(C.Reduce - 1);
            const std::string More = Run(Given).Out;
            EXPECT_GT(std::count(More.begin(), More.end(), '\n'), std::stol(Limit)) << Case;
        }
    }
}

TEST_F(Rows, ReduceToOfARecordingWithoutSamplesIsEmpty) {
    WriteFile(P("rec.rmd"), "");
    // A recording with no samples still gives the header line, ending in CR LF, with a min and a
    // max column for each channel.
    TProcessResult R = Run({"--reduce-to=1048576", "--header", "-o", "-", P("rec.rmd")});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "A_min[mV]\tA_max[mV]\tB_min[mV]\tB_max[mV]\r\n");
    R = Run({"--reduce-to=5", "-o", "-", "--from=10", P("rec.rmd")});
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, "");
    // An array with no rows still has its four columns.
    ASSERT_EQ(Run({"-q", "--reduce-to=5", "-o", P("r.npy"), P("rec.rmd")}).Status, 0);
    R = RunProcess(Python,
                   {"-c", "import numpy, sys; print(numpy.load(sys.argv[1]).shape)", P("r.npy")});
    EXPECT_EQ(R.Out, "(0, 4)\n") << R.Err;
    // An array's rows as its text's.
    WriteFile(P("rec.rmd"), Recording(1000));
    // Fitting 1000 samples into 7 rows needs N=143, which gives ceil(1000/143) = 7 rows; N=142
    // would give 8.
    ASSERT_EQ(Run({"-q", "--reduce-to=7", "-o", P("r.npy"), P("rec.rmd")}).Status, 0);
    R = RunProcess(Python,
                   {"-c", "import numpy, sys; print(numpy.load(sys.argv[1]).shape)", P("r.npy")});
    EXPECT_EQ(R.Out, "(7, 4)\n") << R.Err;
}

TEST_F(Rows, ReduceToTellsItsRowsToInfo) {
    WriteFile(P("rec.rmd"), Recording(20000));
    // 20000 samples in 300 lines with a header leave room for 299 rows. N=67 gives 299 rows and
    // N=66 gives 304, so the info must match what --reduce=67 gives.
    const TProcessResult To = Run({"--info=json", "--reduce-to=300", "--header", P("rec.rmd")});
    const TProcessResult Given = Run({"--info=json", "--reduce=67", "--header", P("rec.rmd")});
    EXPECT_EQ(To.Status, 0) << To.Err;
    EXPECT_EQ(To.Out, Given.Out);
}

TEST_F(Rows, ReduceToUsageErrorsAndAPipe) {
    WriteFile(P("rec.rmd"), Recording(10));
    const std::vector<TUsageCase> Cases = {
        {{"--reduce-to=0"}, "invalid --reduce-to '0': a count of rows from 1"},
        {{"--reduce-to=-5"}, "invalid --reduce-to '-5': a count of rows from 1"},
        {{"--reduce-to=1e6"}, "invalid --reduce-to '1e6': a count of rows from 1"},
        {{"--reduce-to="}, "invalid --reduce-to '': a count of rows from 1"},
        {{"--reduce-to=18446744073709551616"},
         "invalid --reduce-to '18446744073709551616': a count of rows from 1"},
        {{"--reduce-to=5", "--reduce=3"},
         "--reduce-to and --reduce both set the rows: give one of them"},
        {{"--reduce-to=5", "-t", "svg"}, "--reduce-to is for text, csv and npy"},
        {{"--reduce-to=5", "-o", P("x.wav"), "--rate=8000"},
         "--reduce-to is for text, csv and npy"},
        {{"--reduce-to=1", "--header"},
         "--reduce-to with --header needs room for a row after the header"},
        {{"--reduce-to=1", "-t", "csv"},
         "--reduce-to with csv, whose first line is a header, needs room for a row after the "
         "header"},
        {{"--reduce-to=5", "-"},
         "--reduce-to counts the samples first, which standard input cannot be read twice for: "
         "use --reduce=N"},
    };
    ExpectUsageErrors(Cases, P("rec.rmd"),
                      [this](std::vector<std::string> Args) { return Run(Args); });
    // None of the rejected runs left a file in the folder.
    EXPECT_EQ(Outputs(), std::vector<std::string>{});
    // A named pipe is found only when the job opens it: that job fails, and says why.
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
    // Opening a fifo for reading waits for a writer, and cat in the background is that writer. s
    // keeps the converter's status, and wait reaps cat before the shell exits with that status.
    // "sh" fills $0, so the three paths are $1 to $3.
    const TProcessResult R = RunProcess(
        "/bin/sh",
        {"-c", "cat \"$1\" > \"$2\" & \"$3\" --reduce-to=5 -o - \"$2\"; s=$?; wait; exit $s", "sh",
         P("rec.rmd"), P("fifo"), Cli});
    EXPECT_EQ(R.Status, 1);
    // The message names the program and the fifo, and nothing reaches standard output.
    EXPECT_EQ(R.Err, "tracetext-cli: " + P("fifo") +
                         ": --reduce-to counts the samples first, which a pipe cannot be read "
                         "twice for: use --reduce=N\n");
    EXPECT_EQ(R.Out, "");
}
