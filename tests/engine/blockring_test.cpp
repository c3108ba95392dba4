// The line writer with its writer thread against the same writer without it.
#include "engine/decoder.h"
#include "engine/writer.h"
#include "errors/errors.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

using namespace tracetext;
using namespace tracetext::test;

namespace {

struct TLook {
    int Format, Source;
    bool Index, Time, Header;
    std::uint64_t Split;
};

// How a run's output is written: on the converting thread, or by the writer thread with slots
// of about SlotBytes.
struct TWay {
    bool Thread;
    std::size_t SlotBytes = TBlockOutput::RingSlotBytes;
    std::size_t Slots = TBlockOutput::RingSlots;
};
const TWay OneThread{false};

class WriterThread : public ::testing::Test {
protected:
    // Several input blocks of 1000 words.
    void SetUp() override { WriteFile(Dir.Path("in.rmd"), MixedRecording(9000)); }

    // Converts the input; returns the output's parts joined, or "raised N" for a failure.
    std::string Convert(const TLook& L, std::size_t Block, const TWay& Way,
                        const bool* Stop = nullptr,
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
            if (Way.Thread) W.UseWriterThread(Way.SlotBytes, Way.Slots);
            TExportOptions Lines;
            Lines.DataFormat = L.Format;
            Lines.ExportSource = L.Source;
            Lines.ColumnSeparator = ' ';
            Lines.DecimalSeparator = ',';
            Lines.IndexColumn = L.Index;
            if (L.Time) Lines.Rate = Rate;
            W.SetLineOptions(Lines);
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
};

// Holds every write until Open is called, so that what is handed over waits in the ring.
class TGatedFileApi : public TFaultFileApi {
public:
    long long Write(int Fd, const void* Buffer, std::size_t Count) override {
        {
            std::unique_lock<std::mutex> Lock(FLock);
            FChanged.wait(Lock, [this] { return FOpen; });
        }
        const long long N = TFaultFileApi::Write(Fd, Buffer, Count);
        std::lock_guard<std::mutex> Lock(FLock);
        if (N > 0) FWritten += static_cast<std::size_t>(N);
        return N;
    }
    void Open() {
        std::lock_guard<std::mutex> Lock(FLock);
        FOpen = true;
        FChanged.notify_all();
    }
    // The bytes written so far, while the writer thread may still write.
    std::size_t WrittenBytes() {
        std::lock_guard<std::mutex> Lock(FLock);
        return FWritten;
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FOpen = false;
    std::size_t FWritten = 0;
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
            // A write per byte is slow: blocks of one byte for a few looks only.
            const bool Bytes = Block == 1;
            if (Bytes && &L != &Looks[0] && &L != &Looks[4] && &L != &Looks[8]) continue;
            const std::string Plain = Convert(L, Block, OneThread);
            ASSERT_GT(Plain.size(), 9000u);
            // Slots of one block and of a few, a slot smaller than a block, and the default.
            for (const std::size_t Slot :
                 {std::size_t{1}, Block * 3, std::size_t{1000}, TBlockOutput::RingSlotBytes}) {
                if (Bytes && Slot != Block * 3 && Slot != TBlockOutput::RingSlotBytes) continue;
                EXPECT_EQ(Convert(L, Block, {true, Slot}), Plain)
                    << "format " << L.Format << ", source " << L.Source << ", split " << L.Split
                    << ", block " << Block << ", slot " << Slot;
            }
        }
}

TEST_F(WriterThread, AWriteThatFailsAtAnyBlockEndsTheRunAsWithoutIt) {
    for (const TLook& L :
         {TLook{1, 2, false, false, false, 0}, TLook{0, 2, true, false, true, 3000}}) {
        int Tried = 0;
        for (int N = 1;; ++N) {
            std::string Outcome[2], Written[2];
            bool Fired = false;
            for (const bool Thread : {false, true}) {
                TFaultFileApi Api;
                TScopedFileApi Scope(Api);
                Api.FailCall(TCall::Write, N, ENOSPC);
                // Slots of three blocks: the failure falls at each place within a slot.
                Outcome[Thread] = Convert(L, 4096, {Thread, 3 * 4096});
                Written[Thread] = Api.Written;
                EXPECT_EQ(Api.OpenDescriptors(), 0);
                Fired = Api.Calls(TCall::Write) >= N;
            }
            const std::string Case =
                "write " + std::to_string(N) + ", split " + std::to_string(L.Split);
            EXPECT_EQ(Outcome[1], Outcome[0]) << Case;
            // Nothing after the failed block reaches the file.
            EXPECT_EQ(Written[1], Written[0]) << Case;
            if (!Fired) break;
            EXPECT_EQ(Outcome[1], "raised " + std::to_string(ENOSPC)) << Case;
            ++Tried;
        }
        EXPECT_GT(Tried, 20);
    }
}

TEST_F(WriterThread, AStopWhileBlocksWaitKeepsWhatWasConverted) {
    const TLook L{1, 2, true, false, false, 0};
    const std::string Whole = Convert(L, 128, OneThread);
    // Slots of 16 blocks, and enough of them to hold the whole output while writes are held.
    constexpr std::size_t Slot = 16 * 128;
    const std::size_t Slots = Whole.size() / Slot + 2;
    for (const int At : {30, 60, 90}) {
        bool Stop = false;
        const std::string Plain = Convert(L, 128, OneThread, &Stop, [&](int Percent) {
            if (Percent >= At) Stop = true;
        });
        ASSERT_LT(Plain.size(), Whole.size());
        ASSERT_GT(Plain.size(), 2 * Slot) << "full slots are handed over before the stop";
        // Writes are held until the stop: everything converted before it waits in the ring.
        TGatedFileApi Api;
        TScopedFileApi Scope(Api);
        Stop = false;
        bool NothingWritten = false;
        const std::string Threaded = Convert(L, 128, {true, Slot, Slots}, &Stop, [&](int Percent) {
            if (Percent < At || Stop) return;
            Stop = true;
            NothingWritten = Api.WrittenBytes() == 0;
            Api.Open();
        });
        EXPECT_TRUE(NothingWritten) << "stopped at " << At << "%";
        EXPECT_EQ(Threaded, Plain) << "stopped at " << At << "%";
        EXPECT_EQ(Api.OpenDescriptors(), 0);
    }
}

TEST_F(WriterThread, OneWriterForTwoOutputsInTurnWritesEachToItsOwnFile) {
    std::string Files[2][2];
    for (const bool Thread : {false, true}) {
        TLineWriter W(128);
        if (Thread) W.UseWriterThread(512);
        TExportOptions Lines;
        Lines.DataFormat = 0;
        Lines.ExportSource = 2;
        W.SetLineOptions(Lines);
        for (int F = 0; F < 2; ++F) {
            const std::string Name = Dir.Path("out-" + std::to_string(F) + ".txt");
            W.CreateOutput(Name);
            // Lines enough for several slots of the ring.
            for (int I = 0; I < 3000; ++I)
                W.WriteDataLine(static_cast<std::uint8_t>(1 + (I + F) % 255), 7, {}, {});
            W.CloseOutput();
            Files[Thread][F] = ReadFile(Name);
        }
    }
    EXPECT_NE(Files[0][0], Files[0][1]);
    EXPECT_EQ(Files[1][0], Files[0][0]);
    EXPECT_EQ(Files[1][1], Files[0][1]);
}
