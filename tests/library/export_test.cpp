// tt_export as a program that links the library meets it: every type, a table of the
// converter's options and ranges, each file equal byte for byte to the converter's and each
// refusal in its words; a cancelled, failed or refused export leaves nothing behind.
#include "support/testsupport.h"
#include "tracetext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tracetext::test;

namespace {

const std::string Cli = TRACETEXT_CLI;
constexpr std::uint64_t Block = 8192; // the samples of one block of the index

// Data words among records of every kind: both channels' offsets and scales, extreme ones
// among them, a skipped record, changes just before, at and after the block boundary, and an
// odd last byte.
std::string Fixture(int Count) {
    std::vector<std::uint16_t> W;
    const std::uint32_t Scales[] = {1, 3, 32000, 0xFFFFFFFFu, 4096, 7};
    for (int I = 0; I < Count; ++I) {
        const bool AtEdge = I == 8191 || I == 8192 || I == 16384;
        if (I % 997 == 0 || AtEdge) {
            const std::uint32_t S = Scales[(I / 97) % 6];
            W.insert(W.end(), {0x0000, 5, static_cast<std::uint16_t>(11 + I % 2),
                               static_cast<std::uint16_t>(S), static_cast<std::uint16_t>(S >> 16)});
        }
        if (I % 1301 == 0 || AtEdge)
            W.insert(W.end(),
                     {0x0000, 6, static_cast<std::uint16_t>(2 + I % 2), 0,
                      static_cast<std::uint16_t>(static_cast<std::int16_t>(I % 300 - 150)), 0});
        if (I % 2003 == 0) W.insert(W.end(), {0x0000, 4, 77, 9});
        W.push_back(static_cast<std::uint16_t>(((I * 37) & 0xFF00) | (1 + I * 7 % 255)));
    }
    return WordBytes(W) + "\x01";
}

// The words of a usage error the converter wrote on standard error.
std::string UsageWords(const std::string& Err) {
    const std::string Lead = "tracetext-cli: ", Tail = "\nTry 'tracetext-cli --help'";
    const std::size_t End = Err.find(Tail);
    if (Err.rfind(Lead, 0) != 0 || End == std::string::npos) return "not a usage error: " + Err;
    return Err.substr(Lead.size(), End - Lead.size());
}

// A null-terminated list of the options, as tt_export takes them.
std::vector<const char*> OptionList(const std::vector<std::string>& Options) {
    std::vector<const char*> List;
    for (const std::string& O : Options)
        List.push_back(O.c_str());
    List.push_back(nullptr);
    return List;
}

class Export : public ::testing::Test {
protected:
    void SetUp() override {
        // The library reads the locale where the converter would: in the environment.
        ::setenv("LC_ALL", "C", 1);
        Dir = std::make_unique<TTempDir>();
        ::mkdir(P("cli").c_str(), 0777);
        ::mkdir(P("lib").c_str(), 0777);
        Open(Fixture(20000));
    }
    void TearDown() override {
        tt_close(Recording);
        ::unsetenv("LC_ALL");
    }
    void Open(const std::string& Bytes) {
        tt_close(Recording);
        Recording = nullptr;
        WriteFile(P("rec.rmd"), Bytes);
        ASSERT_EQ(tt_open(P("rec.rmd").c_str(), nullptr, nullptr, &Recording), TT_OK)
            << tt_last_error();
        ASSERT_EQ(tt_sample_count(Recording, &Samples), TT_OK);
    }
    std::string P(const std::string& Name) const { return Dir->Path(Name); }
    tt_status Exported(const std::string& Path, const char* Type, std::uint64_t From,
                       std::uint64_t Count, const std::vector<std::string>& Options,
                       tt_progress Progress = nullptr, void* Context = nullptr) {
        const std::vector<const char*> List = OptionList(Options);
        return tt_export(Recording, Path.c_str(), Type, From, Count, List.data(), Progress,
                         Context);
    }
    // The converter on the same range, to File under the folder cli.
    TProcessResult Converted(const std::string& File, const char* Type, std::uint64_t From,
                             std::uint64_t Count, const std::vector<std::string>& Options,
                             const std::string& Locale) {
        std::vector<std::string> Args{"-q"};
        Args.insert(Args.end(), Options.begin(), Options.end());
        if (Type != nullptr) Args.insert(Args.end(), {"-t", Type});
        Args.insert(Args.end(),
                    {"--from=" + std::to_string(From), "--to=" + std::to_string(From + Count), "-o",
                     P("cli/" + File), P("rec.rmd")});
        return RunProcess(Cli, Args, {}, {"LC_ALL=" + Locale});
    }
    // Every type, option set and range, with the type given or taken from the name; Files
    // counts those that were files rather than usage errors, per type.
    void ExpectSameAsConverter(const std::vector<const char*>& Types,
                               const std::vector<std::vector<std::string>>& Sets,
                               const std::string& Locale, std::map<std::string, int>& Files);

    std::unique_ptr<TTempDir> Dir;
    tt_recording* Recording = nullptr;
    std::uint64_t Samples = 0;
};

void Export::ExpectSameAsConverter(const std::vector<const char*>& Types,
                                   const std::vector<std::vector<std::string>>& Sets,
                                   const std::string& Locale, std::map<std::string, int>& Files) {
    ::setenv("LC_ALL", Locale.c_str(), 1);
    const std::pair<std::uint64_t, std::uint64_t> Ranges[] = {
        {0, Samples},       {0, 100},     {Block - 3, 7},    {Block, 300},
        {Samples - 50, 50}, {Samples, 0}, {2 * Block - 1, 1}};
    int Case = 0;
    for (const char* Type : Types)
        for (const auto& Options : Sets)
            for (const auto& [From, Count] : Ranges) {
                // Half the cases give the type, half leave it to the name's extension.
                const bool Given = Case++ % 2 == 0;
                const std::string File =
                    std::string("out.") + (Given                         ? "dat"
                                           : Type == std::string("text") ? "txt"
                                                                         : Type);
                const char* TypeArgument = Given ? Type : nullptr;
                const std::string What = std::string(Type) + " " +
                                         ::testing::PrintToString(Options) + " from " +
                                         std::to_string(From) + " count " + std::to_string(Count);
                const TProcessResult C =
                    Converted(File, TypeArgument, From, Count, Options, Locale);
                const tt_status S = Exported(P("lib/" + File), TypeArgument, From, Count, Options);
                if (C.Status == 0) {
                    ASSERT_EQ(S, TT_OK) << What << ": " << tt_last_error();
                    ASSERT_EQ(ReadFile(P("lib/" + File)), ReadFile(P("cli/" + File))) << What;
                    ++Files[Type];
                } else {
                    ASSERT_EQ(C.Status, 2) << What << ": " << C.Err;
                    EXPECT_EQ(S, TT_ERROR_ARGUMENT) << What;
                    EXPECT_EQ(tt_last_error(), UsageWords(C.Err)) << What;
                }
                // Beside the file, nothing: no temporary stays.
                EXPECT_EQ(Entries(P("lib")), Entries(P("cli"))) << What;
                std::filesystem::remove_all(P("lib"));
                std::filesystem::remove_all(P("cli"));
                ::mkdir(P("cli").c_str(), 0777);
                ::mkdir(P("lib").c_str(), 0777);
            }
    ::setenv("LC_ALL", "C", 1);
}

} // namespace

TEST_F(Export, EveryTypeOptionSetAndRangeIsTheConvertersFileByteForByte) {
    const std::vector<std::vector<std::string>> Sets = {
        {},
        {"--rate=8000"},
        {"--header", "--index", "--rate=44100"},
        {"-f", "samples", "-c", "a", "--rate=1k"},
        {"--format=mv", "--channel=b", "-s", "semicolon", "-d", ","},
        {"--reduce=100", "--head"},
        {"--reduce-to=50", "--header"},
        {"--size=400x300", "-cboth", "--rate=2.5M"},
        {"-d", "locale", "--block-size=100", "--rate=1"},
    };
    std::map<std::string, int> Files;
    ExpectSameAsConverter({"text", "csv", "npy", "wav", "svg"}, Sets, "C", Files);
    // Each type wrote files for most sets, not only refusals.
    for (const char* Type : {"text", "csv", "npy", "svg"})
        EXPECT_GE(Files[Type], 5 * 7) << Type;
    EXPECT_GE(Files["wav"], 3 * 7);
}

TEST_F(Export, TheLocalesSeparatorsAreTheConvertersToo) {
    const std::vector<std::vector<std::string>> Sets = {
        {}, {"-d", "locale"}, {"-d", "locale", "-s", "comma"}, {"--reduce=1000", "-d", "locale"}};
    std::map<std::string, int> Files;
    ExpectSameAsConverter({"text", "csv"}, Sets, "de_DE.UTF-8", Files);
    EXPECT_GE(Files["csv"], 3 * 7);
}

TEST_F(Export, WhatTheConverterRefusesItRefusesInTheSameWords) {
    // Each with the converter's own usage error, compared with what it says for the same.
    const std::vector<std::pair<const char*, std::vector<std::string>>> Cases = {
        {nullptr, {"--format=volts"}},
        {nullptr, {"-d", ",", "-s", "comma"}},
        {"wav", {}},
        {"wav", {"--rate=8000", "-f", "mv"}},
        {"svg", {"--reduce=10"}},
        {"text", {"--size=10x10"}},
        {nullptr, {"--reduce=0"}},
        {nullptr, {"--reduce-to=1", "--header"}},
        {nullptr, {"--reduce=5", "--reduce-to=5"}},
        {nullptr, {"--bogus"}},
        {nullptr, {"-x"}},
        {nullptr, {"--re=4"}},
        {"pdf", {}},
    };
    for (const auto& [Type, Options] : Cases) {
        const TProcessResult C = Converted("out.txt", Type, 0, 10, Options, "C");
        ASSERT_EQ(C.Status, 2) << ::testing::PrintToString(Options) << C.Err;
        EXPECT_EQ(Exported(P("lib/out.txt"), Type, 0, 10, Options), TT_ERROR_ARGUMENT);
        EXPECT_EQ(tt_last_error(), UsageWords(C.Err)) << ::testing::PrintToString(Options);
    }
    // A name that promises a format not written, as -o's.
    const TProcessResult C = Converted("out.xlsx", nullptr, 0, 10, {}, "C");
    EXPECT_EQ(Exported(P("cli/out.xlsx"), nullptr, 0, 10, {}), TT_ERROR_ARGUMENT);
    EXPECT_EQ(tt_last_error(), UsageWords(C.Err));
    EXPECT_TRUE(Entries(P("lib")).empty());
    EXPECT_TRUE(Entries(P("cli")).empty());
}

TEST_F(Export, TheConvertersOwnOptionsAndOperandsAreRefused) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> Cases = {
        {{"--info"}, "--info is not for an export: it writes a file; tt_get_facts gives the facts"},
        {{"--info=json"},
         "--info is not for an export: it writes a file; tt_get_facts gives the facts"},
        {{"-o", "x.txt"}, "--output is not for an export: its file is the path given"},
        {{"--output", "x.txt"}, "--output is not for an export: its file is the path given"},
        {{"--out=x.txt"},
         "option '--out=x.txt' is ambiguous; possibilities: '--output' "
         "'--output-dir'"},
        {{"--index", "--rate"}, "option '--rate' requires an argument"},
        {{"-O", "."}, "--output-dir is not for an export: its file is the path given"},
        {{"-j2"}, "--jobs is not for an export: it writes one file"},
        {{"-q"},
         "--quiet is not for an export: it shows nothing, and its progress goes to the "
         "callback"},
        {{"--header", "-qn"},
         "--quiet is not for an export: it shows nothing, and its progress "
         "goes to the callback"},
        {{"-n"}, "--no-clobber is not for an export: it replaces its file"},
        {{"--help"},
         "--help is not for an export: its options are the converter's, which "
         "tracetext-cli --help lists"},
        {{"-V"}, "--version is not for an export: tt_version gives the library's"},
        {{"--from=3"}, "--from is not for an export: its range is the from and count given"},
        {{"--to", "9"}, "--to is not for an export: its range is the from and count given"},
        {{"--split=100"},
         "--split is not for an export: it writes one file; export each part's "
         "range on its own"},
        {{"rec.rmd"},
         "'rec.rmd' is not an option: an export's recording and file are given on "
         "their own"},
        {{"--", "--header"},
         "'--header' is not an option: an export's recording and file are "
         "given on their own"},
    };
    for (const auto& [Options, Message] : Cases) {
        EXPECT_EQ(Exported(P("lib/out.txt"), nullptr, 0, 10, Options), TT_ERROR_ARGUMENT);
        EXPECT_EQ(tt_last_error(), Message) << ::testing::PrintToString(Options);
    }
    // A type given twice: by the argument and by -t.
    EXPECT_EQ(Exported(P("lib/out.txt"), "csv", 0, 10, {"-t", "csv"}), TT_ERROR_ARGUMENT);
    EXPECT_EQ(tt_last_error(),
              std::string("--type is not for an export: its type is the type given"));
    // Without the argument, -t chooses it as the converter's does; a last "--" ends nothing.
    EXPECT_EQ(Exported(P("lib/out.txt"), nullptr, 0, 10, {"-t", "csv", "--"}), TT_OK);
    ASSERT_EQ(Converted("out.txt", "csv", 0, 10, {}, "C").Status, 0);
    EXPECT_EQ(ReadFile(P("lib/out.txt")), ReadFile(P("cli/out.txt")));
    EXPECT_EQ(Entries(P("lib")), std::vector<std::string>{"out.txt"});
    // Standard output is the converter's, not a file an export writes by its name.
    EXPECT_EQ(Exported("-", nullptr, 0, 10, {}), TT_ERROR_ARGUMENT);
    EXPECT_EQ(tt_last_error(), std::string("--output - is standard output: an export writes a "
                                           "file by its name"));
    EXPECT_EQ(Exported("/dev/stdout", nullptr, 0, 10, {}), TT_ERROR_ARGUMENT);
    // Arguments that are no export's: a null name or handle, a range past the end.
    EXPECT_EQ(tt_export(Recording, nullptr, nullptr, 0, 1, nullptr, nullptr, nullptr),
              TT_ERROR_ARGUMENT);
    EXPECT_EQ(Exported("", nullptr, 0, 1, {}), TT_ERROR_ARGUMENT);
    EXPECT_EQ(tt_export(nullptr, P("lib/x.txt").c_str(), nullptr, 0, 1, nullptr, nullptr, nullptr),
              TT_ERROR_HANDLE);
    EXPECT_EQ(Exported(P("lib/x.txt"), nullptr, Samples, 1, {}), TT_ERROR_RANGE);
    EXPECT_EQ(Exported(P("lib/x.txt"), nullptr, 1, ~0ULL, {}), TT_ERROR_RANGE);
    EXPECT_EQ(Entries(P("lib")), std::vector<std::string>{"out.txt"});
}

TEST_F(Export, TheRecordingItselfIsNoOutputByAnyName) {
    const std::string Before = ReadFile(P("rec.rmd"));
    const TProcessResult C = RunProcess(Cli, {"-q", "-o", P("rec.rmd"), P("rec.rmd")});
    ASSERT_EQ(C.Status, 1);
    EXPECT_EQ(Exported(P("rec.rmd"), "text", 0, 10, {}), TT_ERROR_ARGUMENT);
    EXPECT_EQ("tracetext-cli: " + std::string(tt_last_error()) + "\n", C.Err);
    // A link and a hard link are the recording too, and so is the name it has taken since it
    // was opened.
    ASSERT_EQ(::symlink(P("rec.rmd").c_str(), P("link.txt").c_str()), 0);
    ASSERT_EQ(::link(P("rec.rmd").c_str(), P("hard.txt").c_str()), 0);
    for (const char* Name : {"link.txt", "hard.txt"}) {
        EXPECT_EQ(Exported(P(Name), nullptr, 0, 10, {}), TT_ERROR_ARGUMENT) << Name;
        EXPECT_EQ(tt_last_error(),
                  "Unable to create " + P(Name) + ": it is the input " + P("rec.rmd"));
    }
    ASSERT_EQ(::rename(P("rec.rmd").c_str(), P("moved.txt").c_str()), 0);
    EXPECT_EQ(Exported(P("moved.txt"), nullptr, 0, 10, {}), TT_ERROR_ARGUMENT);
    EXPECT_EQ(tt_last_error(),
              "Unable to create " + P("moved.txt") + ": it is the input " + P("rec.rmd"));
    EXPECT_EQ(ReadFile(P("moved.txt")), Before);
    EXPECT_EQ(Entries(Dir->Path()),
              (std::vector<std::string>{"cli", "hard.txt", "lib", "link.txt", "moved.txt"}));
}

namespace {

// What the progress callback was told, and when it asks to stop.
struct TWatch {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Calls;
    std::size_t StopAt = ~std::size_t{0}; // the call that returns nonzero
};

int Watch(void* Context, std::uint64_t Done, std::uint64_t Total) {
    auto& W = *static_cast<TWatch*>(Context);
    W.Calls.emplace_back(Done, Total);
    return W.Calls.size() - 1 == W.StopAt ? 1 : 0;
}

} // namespace

TEST_F(Export, ProgressCountsTheRangesBytesAndAStopLeavesTheOldFileAsItWas) {
    Open(Fixture(300000));
    const std::uint64_t Bytes = ReadFile(P("rec.rmd")).size();
    TWatch Whole;
    ASSERT_EQ(Exported(P("lib/out.txt"), nullptr, 0, Samples, {}, Watch, &Whole), TT_OK);
    // From 0 to every byte of the recording from its first data word, in steps, never back
    // (the records before the first sample are in its block's calibrations).
    ASSERT_GE(Whole.Calls.size(), 10u);
    const std::uint64_t Total = Whole.Calls.front().second;
    EXPECT_LE(Total, Bytes);
    EXPECT_GE(Total, Bytes - 64);
    EXPECT_EQ(Whole.Calls.front().first, 0u);
    EXPECT_EQ(Whole.Calls.back(), std::make_pair(Total, Total));
    for (std::size_t I = 1; I < Whole.Calls.size(); ++I) {
        EXPECT_GE(Whole.Calls[I].first, Whole.Calls[I - 1].first);
        EXPECT_EQ(Whole.Calls[I].second, Total);
    }
    // A range counts the bytes of its blocks only: the two blocks it meets, a small share.
    TWatch Part;
    ASSERT_EQ(Exported(P("lib/part.txt"), nullptr, 5 * Block + 10, Block, {}, Watch, &Part), TT_OK);
    EXPECT_EQ(Part.Calls.back().first, Part.Calls.back().second);
    EXPECT_GE(Part.Calls.back().second, 4 * Block);
    EXPECT_LE(Part.Calls.back().second, 5 * Block);
    const std::string Old = ReadFile(P("lib/out.txt"));
    // Stopped at the first call, in the middle and at the last: no file is written and the
    // earlier one stays, for every type.
    for (const char* Type : {"text", "npy", "wav", "svg"})
        for (const std::size_t StopAt :
             {std::size_t{0}, Whole.Calls.size() / 2, Whole.Calls.size() - 1}) {
            TWatch Stop;
            Stop.StopAt = StopAt;
            EXPECT_EQ(Exported(P("lib/out.txt"), Type, 0, Samples, {"--rate=8000"}, Watch, &Stop),
                      TT_ERROR_CANCELLED)
                << Type << " " << StopAt;
            EXPECT_EQ(tt_last_error(), "the export to " + P("lib/out.txt") + " was cancelled");
            EXPECT_EQ(Stop.Calls.size(), StopAt + 1);
            EXPECT_EQ(Entries(P("lib")), (std::vector<std::string>{"out.txt", "part.txt"}));
            EXPECT_EQ(ReadFile(P("lib/out.txt")), Old);
        }
    // An empty range still reports its end, and may be stopped there.
    TWatch Empty;
    Empty.StopAt = 0;
    EXPECT_EQ(Exported(P("lib/empty.txt"), nullptr, Samples, 0, {}, Watch, &Empty),
              TT_ERROR_CANCELLED);
    EXPECT_FALSE(FileExists(P("lib/empty.txt")));
}

TEST_F(Export, AWriteThatFailsLeavesNothingAndSaysWhy) {
    ASSERT_TRUE(FileExists(P("rec.rmd")));
    WriteFile(P("lib/out.txt"), "old");
    // Past a file size limit every write fails: a child process under one, as a full disk.
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit Limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &Limit);
        const tt_status S = Exported(P("lib/out.txt"), nullptr, 0, Samples, {});
        const std::string Expected =
            "Unable to create " + P("lib/out.txt") + " (" + std::strerror(EFBIG) + ")";
        ::_exit(S == TT_ERROR_WRITE && tt_last_error() == Expected && tt_last_errno() == EFBIG ? 0
                                                                                               : 1);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    EXPECT_EQ(Entries(P("lib")), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(ReadFile(P("lib/out.txt")), "old");
    // A folder that is not there, and a file where the folder should be.
    EXPECT_EQ(Exported(P("none/out.txt"), nullptr, 0, 10, {}), TT_ERROR_WRITE);
    EXPECT_EQ(tt_last_error(),
              "Unable to create " + P("none/out.txt") + " (" + std::strerror(ENOENT) + ")");
    EXPECT_EQ(Exported(P("lib/out.txt/x.txt"), nullptr, 0, 10, {}), TT_ERROR_WRITE);
    EXPECT_EQ(tt_last_errno(), ENOTDIR);
    // An array's header is rewritten at the end: a device is refused as the converter does.
    const TProcessResult C = RunProcess(Cli, {"-q", "-o", "/dev/null", "-t", "npy", P("rec.rmd")});
    EXPECT_EQ(Exported("/dev/null", "npy", 0, 10, {}), TT_ERROR_WRITE);
    EXPECT_EQ("tracetext-cli: " + std::string(tt_last_error()) + "\n", C.Err);
}

TEST_F(Export, SeveralThreadsExportFromOneHandleAtOnce) {
    ASSERT_EQ(Converted("all.npy", nullptr, 0, Samples, {}, "C").Status, 0);
    ASSERT_EQ(Converted("all.txt", nullptr, 0, Samples, {"--index"}, "C").Status, 0);
    std::vector<std::thread> Threads;
    std::vector<tt_status> Results(8, TT_ERROR_READ);
    for (int T = 0; T < 8; ++T)
        Threads.emplace_back([&, T] {
            const std::string Name = P("lib/" + std::to_string(T) + (T % 2 ? ".npy" : ".txt"));
            const std::vector<std::string> Options =
                T % 2 ? std::vector<std::string>{} : std::vector<std::string>{"--index"};
            const std::vector<const char*> List = OptionList(Options);
            Results[T] = tt_export(Recording, Name.c_str(), nullptr, 0, Samples, List.data(),
                                   nullptr, nullptr);
        });
    for (std::thread& T : Threads)
        T.join();
    for (int T = 0; T < 8; ++T) {
        EXPECT_EQ(Results[T], TT_OK);
        EXPECT_EQ(ReadFile(P("lib/" + std::to_string(T) + (T % 2 ? ".npy" : ".txt"))),
                  ReadFile(P(T % 2 ? "cli/all.npy" : "cli/all.txt")));
    }
    EXPECT_EQ(Entries(P("lib")).size(), 8u);
}
