// The converter's options as the lines they ask for, and each job's own decimal separator.
#include "cli/cli.h"
#include "cli/options.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// The options of a command line of Args and one INPUT.
TOptions Parse(std::vector<std::string> Args) {
    // argv[0] comes first, so ParseOptions reads Args as the arguments that follow the program's
    // name.
    Args.insert(Args.begin(), "tracetext-cli");
    // Each case ends with the one INPUT a command line needs, so Args itself holds only options.
    Args.push_back("rec.rmd");
    std::vector<char*> Argv;
    for (auto& A : Args)
        Argv.push_back(A.data());
    // The null entry ends Argv the way main's argv is ended, and it is not counted in Args.size().
    Argv.push_back(nullptr);
    TOptions Options;
    // Only an empty optional from ParseOptions is accepted, so every case in the table must be a
    // valid command line.
    EXPECT_EQ(ParseOptions(static_cast<int>(Args.size()), Argv.data(), Options), std::nullopt);
    return Options;
}

} // namespace

// Each case pairs options with the TExportOptions fields they must set. The empty case gives the
// defaults: format 1, source 2, tab, a point, no index column and no rate.
TEST(ConverterLines, OptionsGiveTheLinesWithTheJobsOwnSeparator) {
    struct {
        std::vector<std::string> Args;
        int DataFormat, ExportSource;
        char Column, Decimal;
        bool Index;
        const char* Rate;
    } Cases[] = {
        {{}, 1, 2, '\t', '.', false, nullptr},
        {{"-f", "samples", "-c", "a", "-d", ","}, 0, 0, '\t', ',', false, nullptr},
        {{"-c", "b", "-s", "space", "--index"}, 1, 1, ' ', '.', true, nullptr},
        {{"-s", "semicolon", "-d", ",", "--rate=1k"}, 1, 2, ';', ',', false, "1000"},
        {{"-s", "comma", "-d", ".", "--index", "--rate=2"}, 1, 2, ',', '.', true, "2"},
    };
    for (const auto& C : Cases) {
        const TOptions Options = Parse(C.Args);
        TExportOptions Expected;
        Expected.DataFormat = C.DataFormat;
        Expected.ExportSource = C.ExportSource;
        Expected.ColumnSeparator = C.Column;
        Expected.DecimalSeparator = C.Decimal;
        Expected.IndexColumn = C.Index;
        // Cases without --rate leave Expected.Rate at its default, so a rate the parser set on its
        // own would fail them. "1k" must parse equal to "1000".
        if (C.Rate) Expected.Rate = TSampleTime::Parse(C.Rate);
        EXPECT_EQ(Options.Export, Expected) << ::testing::PrintToString(C.Args);
    }
}

TEST(ConverterLines, AJobsSeparatorLeavesTheProcessWideOneBe) {
    TTempDir Dir;
    WriteFile(Dir.Path("rec.rmd"), WordBytes({0x0000, 5, 11, 1, 0, 0x8181}));
    const char Before = DecimalSeparator;
    // Other always differs from the process-wide separator, so the checks below cannot pass on the
    // default alone.
    const std::string Other = Before == ',' ? "." : ",";
    // The lines with a time column, the reduced rows and the facts.
    const std::vector<std::string> Looks[] = {{"--rate=3", "-o", Dir.Path("rec.txt")},
                                              {"--reduce=2", "-o", Dir.Path("rec.txt")},
                                              {"--info", "--rate=3"}};
    for (const auto& Look : Looks) {
        std::vector<std::string> Args = {"tracetext-cli", "-q", "-d", Other};
        Args.insert(Args.end(), Look.begin(), Look.end());
        Args.push_back(Dir.Path("rec.rmd"));
        std::vector<char*> Argv;
        for (auto& A : Args)
            Argv.push_back(A.data());
        Argv.push_back(nullptr);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(CliMain(static_cast<int>(Args.size()), Argv.data()), 0);
        // --info writes its facts to standard output and no file, so rec.txt is read only for the
        // other two runs.
        const std::string Out = ::testing::internal::GetCapturedStdout() +
                                (Look.front() == "--info" ? "" : ReadFile(Dir.Path("rec.txt")));
        // A value written with the job's own separator shows that -d reached this kind of line.
        EXPECT_NE(Out.find("0" + Other + "031"), std::string::npos) << Out;
        // The global is unchanged after each run, so one run's separator cannot reach the next.
        EXPECT_EQ(DecimalSeparator, Before);
    }
}
