// The line writer with its writer thread against the same writer without it.
#include "engine/decoder.h"
#include "engine/errors.h"
#include "engine/writer.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// Data words and records of every kind, several input blocks of 1000 words long.
std::string Mix() {
    std::vector<std::uint16_t> W;
    for (int I = 0; I < 9000; ++I) {
        if (I % 701 == 0)
            W.insert(W.end(), {0x0000, 6, 2, 0, static_cast<std::uint16_t>(I % 90), 0});
        if (I % 1301 == 0) W.insert(W.end(), {0x0000, 5, 12, static_cast<std::uint16_t>(I), 0});
        if (I % 2003 == 0) W.insert(W.end(), {0x0000, 4, 77, 0});
        W.push_back(static_cast<std::uint16_t>(((I * 13) & 0xFF00) | (1 + I % 255)));
    }
    return WordBytes(W);
}

struct TLook {
    int Format, Source;
    bool Index, Time, Header;
    std::uint64_t Split;
};

class WriterThread : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(Dir.Path("in.rmd"), Mix()); }
    void TearDown() override { DecimalSeparator = FSaved; }

    // Converts the input; returns the output's parts joined, or "raised N" for a failure.
    std::string Convert(const TLook& L, std::size_t Block, bool Thread, const bool* Stop = nullptr,
                        const std::function<void(int)>& OnProgress = {}) {
        static const auto Rate = TSampleTime::Parse("44.1k");
        int Parts = 1;
        std::string Result;
        try {
            TBufferedFile Reader(1000);
            if (OnProgress)
                Reader.FOnProgress = [&](TBufferedFile*, std::int32_t P) { OnProgress(P); };
            EXPECT_TRUE(Reader.Open(Dir.Path("in.rmd")));
            TLineWriter W(Block);
            W.CreateOutput(Dir.Path("out-1.txt"));
            if (Thread) W.UseWriterThread();
            W.ApplyLineOptions(L.Format, L.Source, 1, 0);
            W.SetIndexColumn(L.Index);
            if (L.Time) W.SetTimeColumn(&*Rate);
            if (L.Split != 0)
                W.SetSplit(L.Split, [&] {
                    return FileApi().Create(Dir.Path("out-" + std::to_string(++Parts) + ".txt"));
                });
            if (L.Header) W.WriteHeader();
            const bool NoStop = false;
            DecodeAll(Reader, W, Stop != nullptr ? *Stop : NoStop);
            W.CloseOutput();
        } catch (const EInOutError& E) {
            return "raised " + std::to_string(E.ErrorCode());
        }
        for (int P = 1; P <= Parts; ++P)
            Result += ReadFile(Dir.Path("out-" + std::to_string(P) + ".txt"));
        return Result;
    }

    TTempDir Dir;
    char FSaved = DecimalSeparator;
};

} // namespace

TEST_F(WriterThread, TheSameBytesForEveryOptionAndBlockSize) {
    const TLook Looks[] = {
        {0, 0, false, false, false, 0},  {1, 0, false, false, false, 0},
        {0, 1, false, false, true, 0},   {1, 1, true, false, false, 0},
        {0, 2, false, true, true, 0},    {1, 2, false, false, false, 0},
        {1, 2, true, true, true, 0},     {1, 2, false, false, true, 1000},
        {0, 2, true, false, false, 777},
    };
    for (const TLook& L : Looks)
        for (const std::size_t Block :
             {std::size_t{1}, std::size_t{127}, std::size_t{128}, std::size_t{65536}}) {
            // A hand-over per byte is slow: blocks of one byte for a few looks only.
            if (Block == 1 && &L - Looks > 2 && &L != &Looks[8]) continue;
            const std::string Plain = Convert(L, Block, false);
            ASSERT_GT(Plain.size(), 9000u);
            EXPECT_EQ(Convert(L, Block, true), Plain)
                << "format " << L.Format << ", source " << L.Source << ", split " << L.Split
                << ", block " << Block;
        }
}

TEST_F(WriterThread, AWriteThatFailsAtAnyBlockEndsTheRunAsWithoutIt) {
    const TLook L{1, 2, false, false, false, 0};
    const std::string Whole = Convert(L, 4096, false);
    const std::size_t Blocks = (Whole.size() + 4095) / 4096;
    for (std::size_t N = 1; N <= Blocks; ++N) {
        std::string Outcome[2], Written[2];
        for (const bool Thread : {false, true}) {
            TFaultFileApi Api;
            TScopedFileApi Scope(Api);
            Api.FailCall(TCall::Write, static_cast<int>(N), ENOSPC);
            Outcome[Thread] = Convert(L, 4096, Thread);
            Written[Thread] = Api.Written;
            EXPECT_EQ(Api.OpenDescriptors(), 0);
        }
        EXPECT_EQ(Outcome[1], Outcome[0]) << "block " << N;
        EXPECT_EQ(Outcome[1], "raised " + std::to_string(ENOSPC)) << "block " << N;
        // Nothing after the failed block reaches the file.
        EXPECT_EQ(Written[1], Whole.substr(0, (N - 1) * 4096)) << "block " << N;
    }
}

TEST_F(WriterThread, AStopWhileBlocksWaitKeepsWhatWasConverted) {
    const TLook L{1, 2, true, false, false, 0};
    for (const int At : {10, 50, 90}) {
        std::string Out[2];
        for (const bool Thread : {false, true}) {
            bool Stop = false;
            Out[Thread] = Convert(L, 128, Thread, &Stop, [&](int Percent) {
                if (Percent >= At) Stop = true;
            });
        }
        EXPECT_EQ(Out[1], Out[0]) << "stopped at " << At << "%";
        EXPECT_LT(Out[1].size(), Convert(L, 128, false).size());
    }
}
