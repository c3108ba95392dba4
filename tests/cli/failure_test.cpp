#include "cli/cli.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace tracetext::test;

namespace {

// Runs the converter in this process with its standard error silenced.
int RunCli(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "tracetext-cli");
    std::vector<char*> Argv;
    for (std::string& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    std::fflush(stderr);
    const int Saved = ::dup(2);
    const int Null = ::open("/dev/null", O_WRONLY);
    ::dup2(Null, 2);
    const int Status = tracetext::CliMain(static_cast<int>(Argv.size() - 1), Argv.data());
    std::fflush(stderr);
    ::dup2(Saved, 2);
    ::close(Saved);
    ::close(Null);
    return Status;
}

// Records of every kind among 40000 data words: three input blocks, many output blocks.
std::string Recording() {
    std::vector<std::uint16_t> W;
    for (int I = 0; I < 40000; ++I) {
        if (I % 997 == 0)
            W.insert(W.end(), {0x0000, 6, 2, 0, static_cast<std::uint16_t>(I % 200), 0});
        if (I % 1499 == 0) W.insert(W.end(), {0x0000, 5, 12, static_cast<std::uint16_t>(I), 0});
        W.push_back(static_cast<std::uint16_t>(((I * 7) & 0xFF00) | (1 + I % 255)));
    }
    return WordBytes(W);
}

} // namespace

TEST(CommandLineFailures, EveryFileCallFailingInTurn) {
    TTempDir Dir;
    const std::string In = Dir.Path("rec.rmd"), Out = Dir.Path("rec.txt");
    WriteFile(In, Recording());
    const std::vector<std::string> Args = {"-q", "--block-size=4096", "-o", Out, In};
    ASSERT_EQ(RunCli(Args), 0);
    const std::string Expected = ReadFile(Out);
    int Tried = 0;
    for (bool Persistent : {false, true}) {
        for (int N = 1;; ++N) {
            std::remove(Out.c_str());
            TFaultFileApi Api;
            TScopedFileApi Scope(Api);
            Api.FailCall(TCall::Any, N, EIO, Persistent);
            const int Status = RunCli(Args);
            ASSERT_EQ(Api.OpenDescriptors(), 0) << "call " << N << " left a file open";
            const TFailureSummary F = Summarize(Api);
            if (!F.Fired) {
                EXPECT_EQ(Status, 0);
                EXPECT_EQ(ReadFile(Out), Expected);
                break;
            }
            ++Tried;
            EXPECT_EQ(Status, F.Recoverable ? 0 : 1) << "call " << N;
            if (FileExists(Out)) {
                EXPECT_EQ(ReadFile(Out), Api.Written) << "call " << N;
            }
            if (Status == 0) {
                EXPECT_EQ(ReadFile(Out), Expected) << "call " << N;
            }
        }
    }
    EXPECT_GT(Tried, 100);
    RecordProperty("InjectedFailures", Tried);
    std::printf("%d injected failures tried\n", Tried);
}
