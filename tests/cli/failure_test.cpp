/*
 * Drives the converter's main function in this process while a fault-injecting file layer makes
 * chosen calls fail, and checks what each failure leaves on disk. One test fails each file call in
 * turn, with Persistent off and on, for text, split text, npy and wav output. It requires that no
 * descriptor stays open and that each output is either the clean run's bytes or the earlier ones.
 * It also requires that no temporary remains unless its removal failed. The other test fails the
 * first write of a split and checks that no later part is created and that one error line reports
 * it.
 */
#include "cli/cli.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

using namespace tracetext::test;

namespace {

// Runs the converter in this process with its standard error silenced.
int RunCli(std::vector<std::string> Args) {
    // CliMain receives the program name as argv[0], as from a real command line.
    Args.insert(Args.begin(), "tracetext-cli");
    std::vector<char*> Argv;
    // Argv points into the strings of Args, which stay unchanged until CliMain returns. The
    // trailing null keeps the argv convention, while argc leaves it out.
    for (std::string& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    // Flushing before descriptor 2 is swapped keeps earlier test output out of the null device,
    // and the flush after the run keeps the converter's output out of the real stream.
    std::fflush(stderr);
    const int Saved = ::dup(2);
#ifdef _WIN32
    const int Null = ::open("NUL", O_WRONLY);
#else
    const int Null = ::open("/dev/null", O_WRONLY);
#endif
    ::dup2(Null, 2);
    // CliMain's return value is the exit status the command would give: 0 or 1 in these tests.
    const int Status = tracetext::CliMain(static_cast<int>(Argv.size() - 1), Argv.data());
    std::fflush(stderr);
    ::dup2(Saved, 2);
    ::close(Saved);
    ::close(Null);
    return Status;
}

} // namespace

// Each failing run is checked against a clean run of the same arguments.
TEST(CommandLineFailures, EveryFileCallFailingInTurn) {
    TTempDir Dir;
    const std::string In = Dir.Path("rec.rmd"), Out = Dir.Path("rec.txt");
    // Three input blocks, many output blocks.
    WriteFile(In, MixedRecording(40000));
    const std::string Older = "an earlier conversion\r\n";
    int Tried = 0;
    // One output, one split into parts, and the arrays whose headers are written last: each
    // whole or absent.
    enum TKind { Text, Split, Npy, Wav };
    // Each kind has its own output file or parts, named as the converter names them.
    for (const TKind Kind : {Text, Split, Npy, Wav}) {
        const std::string Output = Kind == Npy   ? Dir.Path("rec.npy")
                                   : Kind == Wav ? Dir.Path("rec.wav")
                                                 : Out;
        // The 4096-byte blocks split the recording into several reads and writes, so there are
        // many calls to fail.
        std::vector<std::string> Args = {"-q", "--block-size=4096", "-o", Output, In};
        if (Kind == Split) Args.insert(Args.begin(), "--split=15000");
        if (Kind == Wav) Args.insert(Args.begin(), "--rate=8000");
        const std::vector<std::string> Names =
            Kind == Split ? std::vector<std::string>{Dir.Path("rec-1.txt"), Dir.Path("rec-2.txt"),
                                                     Dir.Path("rec-3.txt")}
                          : std::vector<std::string>{Output};
        // The clean run, with no fault injected, gives the bytes that every later successful run
        // must reproduce.
        ASSERT_EQ(RunCli(Args), 0);
        std::vector<std::string> Expected;
        for (const auto& Name : Names)
            Expected.push_back(ReadFile(Name));
        // Writing Older over the outputs lets a failing run that left them alone be told apart
        // from one that replaced them.
        for (const auto& Name : Names)
            WriteFile(Name, Older);
        // Files counts the entries after the clean run. A failing run must leave the same count:
        // no temporary and no new part.
        const std::size_t Files = Entries(Dir.Path("")).size();
        for (bool Persistent : {false, true}) {
            // N rises until it is past the last call the run makes. Then nothing fires, the run
            // must match the clean one, and the loop ends.
            for (int N = 1;; ++N) {
                // Older is written again every round, because the previous round may have replaced
                // it.
                for (const auto& Name : Names)
                    WriteFile(Name, Older);
                TFaultFileApi Api;
                TScopedFileApi Scope(Api);
                Api.FailCall(TCall::Any, N, EIO, Persistent);
                const int Status = RunCli(Args);
                // Every path through a failure must close what it opened.
                ASSERT_EQ(Api.OpenDescriptors(), 0) << "call " << N << " left a file open";
                const TFailureSummary F = Summarize(Api);
                const std::string Case = std::string(Kind == Split ? "split"
                                                     : Kind == Npy ? "npy"
                                                     : Kind == Wav ? "wav"
                                                                   : "text") +
                                         ", call " + std::to_string(N);
                if (!F.Fired) {
                    EXPECT_EQ(Status, 0);
                    for (std::size_t I = 0; I < Names.size(); ++I)
                        EXPECT_EQ(ReadFile(Names[I]), Expected[I]);
                    break;
                }
                ++Tried;
                // The status must be 0 where the summary marks the failure recoverable, and 1
                // otherwise.
                EXPECT_EQ(Status, F.Recoverable ? 0 : 1) << Case;
                // The set is replaced whole or stays as it was, never a piece of either; only a
                // failing rename among the last steps can leave the parts before it renamed.
                const bool RenameFailed = std::any_of(Api.Log.begin(), Api.Log.end(), [](auto& L) {
                    return L.Kind == TCall::Rename && L.Failed;
                });
                for (std::size_t I = 0; I < Names.size(); ++I) {
                    const std::string Now = ReadFile(Names[I]);
                    if (Status == 0)
                        EXPECT_EQ(Now, Expected[I]) << Case;
                    else if (RenameFailed)
                        EXPECT_TRUE(Now == Older || Now == Expected[I]) << Case << ", " << Names[I];
                    else
                        EXPECT_EQ(Now, Older) << Case << ", " << Names[I];
                }
                // A temporary stays only when its own removal was the call that failed.
                const bool RemoveFailed = std::any_of(Api.Log.begin(), Api.Log.end(), [](auto& L) {
                    return L.Kind == TCall::Remove && L.Failed;
                });
                if (!RemoveFailed) {
                    EXPECT_EQ(Entries(Dir.Path("")).size(), Files) << Case;
                }
                // Entries whose names begin with a dot are removed after each round, so one left
                // by a failed removal is not counted in the next round.
                for (const auto& E : Entries(Dir.Path("")))
                    if (E[0] == '.') std::remove(Dir.Path(E).c_str());
            }
        }
    }
    // More than 200 injected failures across the four kinds and both modes shows that the loop
    // reached deep into each run.
    EXPECT_GT(Tried, 200);
    RecordProperty("InjectedFailures", Tried);
    std::printf("%d injected failures tried\n", Tried);
}

namespace {

// Runs the converter in this process; Err receives what it wrote to standard error.
int RunCliCapturing(std::vector<std::string> Args, const TTempDir& Dir, std::string& Err) {
    Args.insert(Args.begin(), "tracetext-cli");
    std::vector<char*> Argv;
    for (std::string& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    // The log lives in Dir and is removed once read, so a directory check after the run sees only
    // the converter's files.
    const std::string Log = Dir.Path("stderr.log");
    std::fflush(stderr);
    const int Saved = ::dup(2);
    const int File = ::open(Log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(File, 2);
    const int Status = tracetext::CliMain(static_cast<int>(Argv.size() - 1), Argv.data());
    std::fflush(stderr);
    ::dup2(Saved, 2);
    ::close(Saved);
    ::close(File);
    Err = ReadFile(Log);
    std::remove(Log.c_str());
    return Status;
}

} // namespace

TEST(CommandLineFailures, AFailedWriteOfAPartEndsTheSplitBeforeTheNextPart) {
    TTempDir Dir;
    const std::string In = Dir.Path("rec.rmd");
    WriteFile(In, MixedRecording(1000));
    // Parts smaller than a block: the first write is the one that ends the first part.
    TFaultFileApi Api;
    TScopedFileApi Scope(Api);
    // Only the first write fails, with ENOSPC, while every other call succeeds.
    Api.FailCall(TCall::Write, 1, ENOSPC);
    std::string Err;
    EXPECT_EQ(RunCliCapturing({"--split=100", "-o", Dir.Path("rec.txt"), In}, Dir, Err), 1);
    const auto IsCreate = [](const TFaultFileApi::TLogged& L) { return L.Kind == TCall::Create; };
    const auto Failed = std::find_if(Api.Log.begin(), Api.Log.end(), [](const auto& L) {
        return L.Kind == TCall::Write && L.Failed;
    });
    ASSERT_NE(Failed, Api.Log.end());
    // The failed write must come after exactly one Create, the first part's, and before any other.
    EXPECT_EQ(std::count_if(Api.Log.begin(), Failed, IsCreate), 1) << "the first part's";
    EXPECT_EQ(std::count_if(Failed, Api.Log.end(), IsCreate), 0)
        << "a part created after the failed write";
    // One line, naming the input and the reason.
    EXPECT_EQ(Err.rfind("tracetext-cli: " + In + ": ", 0), 0u) << Err;
    // The line ends as the console's lines end: LF, or CR LF on Windows.
    const std::string Reason = "(No space left on device)";
    // Trailing CR and LF are cut before the ending is compared. std::min keeps substr in range if
    // the message is shorter than Reason.
    const std::string Line = Err.substr(0, Err.find_last_not_of("\r\n") + 1);
    EXPECT_EQ(Line.substr(Line.size() - std::min(Line.size(), Reason.size())), Reason) << Err;
    // A single newline means a single line.
    EXPECT_EQ(std::count(Err.begin(), Err.end(), '\n'), 1) << Err;
    EXPECT_EQ(Api.OpenDescriptors(), 0);
    // Only the input remains: the part that was begun is gone, and the log was removed by
    // RunCliCapturing.
    EXPECT_EQ(Entries(Dir.Path("")), std::vector<std::string>{"rec.rmd"});
}
