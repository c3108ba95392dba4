/*
 * Checks TBufferedFile, which reads a file as little-endian 16-bit words a block at a time and
 * hands them out through ReadWord. It signals the end by clearing the caller's Ok flag. After each
 * refill it calls FOnProgress with the share read, rounded half to even. Faults injected through
 * TFaultFileApi show that failing reads and size or position queries raise EInOutError, while a
 * failing close is ignored.
 */
#include "engine/reader.h"
#include "errors/errors.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <sys/stat.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

struct TReadResult {
    std::vector<std::uint16_t> Words;
    std::vector<int> Reports;
};

// Reads until Ok goes false, the way the decoder does, and collects the words and the reports.
TReadResult ReadAll(const std::string& Name, int BlockWords = BufferWords) {
    // BlockWords sets the block size in words; small blocks make the refill path run often.
    TBufferedFile Reader(BlockWords);
    TReadResult R;
    Reader.FOnProgress = [&](TBufferedFile* Sender, std::int32_t Percent) {
        EXPECT_EQ(Sender, &Reader);
        R.Reports.push_back(Percent);
    };
    EXPECT_TRUE(Reader.Open(Name));
    bool Ok = true;
    // The call that clears Ok still returns a value, which is dropped, so only real words are
    // collected.
    for (std::uint16_t W = Reader.ReadWord(Ok); Ok; W = Reader.ReadWord(Ok))
        R.Words.push_back(W);
    return R;
}

std::vector<std::uint16_t> Counting(std::size_t N) {
    std::vector<std::uint16_t> W(N);
    // Words run 1, 2, 3 and so on, so a lost, repeated or swapped word shows.
    std::iota(W.begin(), W.end(), std::uint16_t{1});
    return W;
}

} // namespace

TEST(Reader, SmallFilesDeliverWholeWordsOnly) {
    TTempDir Dir;
    struct {
        std::string Bytes;
        std::vector<std::uint16_t> Words;
        std::vector<int> Reports;
    } Cases[] = {
        {"", {}, {}},
        {"\x07", {}, {}},
        {"\x34\x12", {0x1234}, {100}},
        {"\x34\x12\x99", {0x1234}, {100}},
    };
    // A trailing odd byte is ignored. A file with no whole word gives no word and no report, while
    // one word gives a single report of 100.
    for (const auto& C : Cases) {
        WriteFile(Dir.Path("in.rmd"), C.Bytes);
        TReadResult R = ReadAll(Dir.Path("in.rmd"));
        EXPECT_EQ(R.Words, C.Words) << C.Bytes.size() << " bytes";
        EXPECT_EQ(R.Reports, C.Reports) << C.Bytes.size() << " bytes";
    }
}

TEST(Reader, OkIsWrittenOnlyAtARefill) {
    TTempDir Dir;
    WriteFile(Dir.Path("in.rmd"), WordBytes({0x8081, 0x0001}));
    TBufferedFile Reader;
    ASSERT_TRUE(Reader.Open(Dir.Path("in.rmd")));
    bool Ok = false; // a word from the block leaves the caller's flag alone
    EXPECT_EQ(Reader.ReadWord(Ok), 0x8081);
    EXPECT_FALSE(Ok);
    Ok = true;
    EXPECT_EQ(Reader.ReadWord(Ok), 0x0001);
    EXPECT_TRUE(Ok);
    // The call past the last word returns 0 and writes false to the flag.
    EXPECT_EQ(Reader.ReadWord(Ok), 0);
    EXPECT_FALSE(Ok);
}

TEST(Reader, BlockEdgesAndProgress) {
    TTempDir Dir;
    struct {
        std::size_t Words;
        std::vector<int> Reports;
    } Cases[] = {
        {16384, {100}},
        {16385, {100, 100}},
        {40000, {82, 100, 100}},
        // The exact ties 12.5, 37.5, 62.5 and 87.5 go to the even neighbour.
        {262144, {12, 19, 25, 31, 38, 44, 50, 56, 62, 69, 75, 81, 88, 94, 100, 100}},
    };
    // The first block is read without a report, and each later refill reports the words read so
    // far. So 40000 words give 32768/40000 = 81.92, reported as 82, then 100 for the last block
    // and 100 again at the end.
    for (const auto& C : Cases) {
        WriteFile(Dir.Path("in.rmd"), WordBytes(Counting(C.Words)));
        TReadResult R = ReadAll(Dir.Path("in.rmd"));
        EXPECT_EQ(R.Words, Counting(C.Words)) << C.Words;
        EXPECT_EQ(R.Reports, C.Reports) << C.Words;
    }
}

TEST(Reader, SmallBlocksDeliverTheSameWords) {
    TTempDir Dir;
    for (std::size_t N : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) {
        // One stray byte follows the words, and blocks of 1 to 3 words must give the same words as
        // the default block.
        WriteFile(Dir.Path("in.rmd"), WordBytes(Counting(N)) + "\x01");
        for (int Block : {1, 2, 3}) {
            TReadResult R = ReadAll(Dir.Path("in.rmd"), Block);
            EXPECT_EQ(R.Words, Counting(N)) << N << " words, blocks of " << Block;
            if (N > 0) {
                EXPECT_EQ(R.Reports.back(), 100);
            }
        }
    }
}

TEST(Reader, CallsAfterTheEndKeepReportingTheEnd) {
    TTempDir Dir;
    WriteFile(Dir.Path("in.rmd"), WordBytes({1, 2}));
    TBufferedFile Reader;
    int Reports = 0;
    Reader.FOnProgress = [&](TBufferedFile*, std::int32_t P) {
        EXPECT_EQ(P, 100);
        ++Reports;
    };
    ASSERT_TRUE(Reader.Open(Dir.Path("in.rmd")));
    bool Ok = true;
    Reader.ReadWord(Ok);
    Reader.ReadWord(Ok);
    // Each call after the end returns 0, clears Ok again and makes one more report of 100.
    for (int I = 1; I <= 3; ++I) {
        Ok = true;
        EXPECT_EQ(Reader.ReadWord(Ok), 0);
        EXPECT_FALSE(Ok);
        EXPECT_EQ(Reports, I);
    }
}

TEST(Reader, NoHandlerSameWords) {
    TTempDir Dir;
    WriteFile(Dir.Path("in.rmd"), WordBytes(Counting(40000)));
    TBufferedFile Reader;
    // No FOnProgress handler is set, and all 40000 words still come through.
    ASSERT_TRUE(Reader.Open(Dir.Path("in.rmd")));
    bool Ok = true;
    std::size_t N = 0;
    for (Reader.ReadWord(Ok); Ok; Reader.ReadWord(Ok))
        ++N;
    EXPECT_EQ(N, 40000u);
}

TEST(Reader, OpenFailsWithoutRaising) {
    TTempDir Dir;
    TBufferedFile Missing, Folder;
    EXPECT_FALSE(Missing.Open(Dir.Path("missing.rmd")));
    // A failed open shows as a false return with the system error code kept in LastError, not as
    // an exception.
    EXPECT_EQ(Missing.LastError(), ENOENT);
    EXPECT_FALSE(Folder.Open(Dir.Path("")));
    EXPECT_FALSE(TBufferedFile().Open(""));
}

TEST(Reader, WriteProtectedFileOpens) {
    TTempDir Dir;
    WriteFile(Dir.Path("in.rmd"), WordBytes({0x1234}));
    // Read-only permission must be enough for Open and the reads after it.
    ASSERT_EQ(::chmod(Dir.Path("in.rmd").c_str(), 0444), 0);
    EXPECT_EQ(ReadAll(Dir.Path("in.rmd")).Words, std::vector<std::uint16_t>{0x1234});
}

TEST(Reader, ProgressIsRightBeyondFourGibibytes) {
    // Totals of 8 and 16 GiB check that the percentage holds for sizes past 32 bits.
    const std::int64_t Words4G = std::int64_t{1} << 31; // 4 GiB of words
    EXPECT_EQ(ProgressPercent(Words4G, Words4G * 2), 50);
    EXPECT_EQ(ProgressPercent(Words4G * 3, Words4G * 4), 75);
    EXPECT_EQ(ProgressPercent(Words4G * 4 + 1, Words4G * 4 + 1), 100);
    EXPECT_EQ(ProgressPercent(1, 200), 0); // 0.5 goes to 0
    EXPECT_EQ(ProgressPercent(3, 200), 2); // 1.5 goes to 2
}

TEST(Reader, FailuresOfTheFileLayer) {
    TTempDir Dir;
    WriteFile(Dir.Path("in.rmd"), WordBytes(Counting(10)));
    TFaultFileApi Api;
    TScopedFileApi Scope(Api);
    {
        // A failing second read raises and hands out no word.
        Api.FailCall(TCall::Read, 2, EIO);
        // With 4-word blocks, Open's read fills four words, so the fifth ReadWord makes the second
        // read, the one set to fail.
        TBufferedFile Reader(4);
        ASSERT_TRUE(Reader.Open(Dir.Path("in.rmd")));
        bool Ok = true;
        for (int I = 0; I < 4; ++I)
            Reader.ReadWord(Ok);
        try {
            Reader.ReadWord(Ok);
            FAIL() << "no error raised";
        } catch (const EInOutError& E) {
            EXPECT_EQ(E.ErrorCode(), EIO);
        }
    }
    // The reader's destructor closed the file although ReadWord had thrown.
    EXPECT_EQ(Api.OpenDescriptors(), 0);
    for (TCall Query : {TCall::Size, TCall::Position}) {
        // A failing size or position query at a refill raises too.
        Api = TFaultFileApi();
        // Open still succeeds, and the fifth ReadWord, the first refill, must raise.
        Api.FailCall(Query, 1, EIO);
        TBufferedFile Reader(4);
        Reader.FOnProgress = [](TBufferedFile*, std::int32_t) {};
        ASSERT_TRUE(Reader.Open(Dir.Path("in.rmd")));
        bool Ok = true;
        for (int I = 0; I < 4; ++I)
            Reader.ReadWord(Ok);
        EXPECT_THROW(Reader.ReadWord(Ok), EInOutError);
    }
    {
        // A failing first block: Open still succeeds, and the first ReadWord repeats the read.
        Api = TFaultFileApi();
        Api.FailCall(TCall::Read, 1, EIO, true);
        TBufferedFile Reader;
        ASSERT_TRUE(Reader.Open(Dir.Path("in.rmd")));
        bool Ok = true;
        EXPECT_THROW(Reader.ReadWord(Ok), EInOutError);
        // Two reads are counted: the one during Open and the repeat in ReadWord.
        EXPECT_EQ(Api.Calls(TCall::Read), 2);
    }
    {
        // A failing close in the destructor is swallowed.
        Api = TFaultFileApi();
        Api.FailCall(TCall::Close, 1, EIO);
        EXPECT_NO_THROW({
            TBufferedFile Reader;
            ASSERT_TRUE(Reader.Open(Dir.Path("in.rmd")));
        });
        // The descriptor count is back to zero even though its close reported EIO.
        EXPECT_EQ(Api.OpenDescriptors(), 0);
    }
}
