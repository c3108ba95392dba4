/*
 * Tests TLineWriter, which turns pairs of channel bytes into text lines chosen by a data format
 * and an export source, and gathers the lines into blocks of a given size before writing them.
 * Most tests install a TFaultFileApi through TScopedFileApi, so the exact write sizes are visible
 * and a chosen call can fail with a chosen errno. The tests cover the line formats, blocks of any
 * size, header, index and time columns, splitting the output into parts, and runs of data words
 * against single lines. They also pin down how create, write and close failures come back as
 * EInOutError.
 */
#include "engine/decoder.h"
#include "engine/writer.h"
#include "errors/errors.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// With this calibration the millivolt lines below read 128 as 0 and 129 and 127 as 1000 and -1000.
const ChannelCalibration Default{};

// The lines of a data format and export source, with the separators given.
TExportOptions Lines(int DataFormat, int ExportSource, char Column = '\t', char Decimal = '.') {
    // Only the four fields set here differ from a default TExportOptions; tests that need an index
    // column or rate set those themselves.
    TExportOptions L;
    L.DataFormat = DataFormat;
    L.ExportSource = ExportSource;
    L.ColumnSeparator = Column;
    L.DecimalSeparator = Decimal;
    return L;
}

// Each test gets its own TTempDir, so the fixed name out.txt never collides between tests.
class Writer : public ::testing::Test {
protected:
    // Writes the pairs with the options given and returns the file's bytes.
    std::string Write(const std::vector<std::pair<int, int>>& Pairs, int DataFormat,
                      int ExportSource, std::size_t Block = OutputBlockBytes) {
        // Block is the writer's block size in bytes; CloseOutput must run before the file is read
        // back, because bytes short of a full block are only written at close.
        TLineWriter W(Block);
        W.CreateOutput(Dir.Path("out.txt"));
        W.SetLineOptions(Lines(DataFormat, ExportSource));
        for (auto [A, B] : Pairs)
            W.WriteDataLine(static_cast<std::uint8_t>(A), static_cast<std::uint8_t>(B), Default,
                            Default);
        W.CloseOutput();
        return ReadFile(Dir.Path("out.txt"));
    }

    TTempDir Dir;
};

} // namespace

// DataFormat 0 is the raw byte and 1 millivolts; ExportSource 0 is A, 1 is B and 2 is both,
// tab-separated. Any other value writes no line, yet still leaves an empty file.
TEST_F(Writer, LineFormatsOfEveryMode) {
    struct {
        int DataFormat, ExportSource;
        const char* Line;
    } Cases[] = {
        {0, 0, "129\r\n"},
        {1, 0, "1000\r\n"},
        {0, 1, "128\r\n"},
        {1, 1, "0\r\n"},
        {0, 2, "129\t128\r\n"},
        {1, 2, "1000\t0\r\n"},
        {-1, 2, ""},
        {1, -1, ""},
        {0, 3, ""},
        {-1, -1, ""},
        {2, 2, ""},
        {7, 0, ""},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Write({{129, 128}}, C.DataFormat, C.ExportSource), C.Line)
            << C.DataFormat << "," << C.ExportSource;
}

// The expected values equal ExportSource shifted left one bit and ORed with DataFormat: (1,2)
// gives 4|1 = 5, (0,-1) gives -2|0 = -2, (1,-1) gives -2|1 = -1, and (-1,2) gives 4|-1 = -1.
TEST_F(Writer, ExportModeIsTheOrOfTheIndexes) {
    EXPECT_EQ(MakeExportMode(1, 2), 5);
    EXPECT_EQ(MakeExportMode(0, 1), 2);
    EXPECT_EQ(MakeExportMode(-1, 2), -1);
    EXPECT_EQ(MakeExportMode(0, -1), -2);
    EXPECT_EQ(MakeExportMode(1, -1), -1);
}

TEST_F(Writer, WritesWholeBlocksAndTheRestAtClose) {
    TFaultFileApi Api;
    TScopedFileApi Scope(Api);
    // The writes expected are blocks of 128 bytes: two full blocks go out as the lines fill them,
    // and the 104 bytes left go out at close (128+128+104 = 360).
    std::vector<std::pair<int, int>> Pairs(40, {129, 128}); // 9 bytes a line, 360 bytes
    std::string Bytes = Write(Pairs, 0, 2);
    EXPECT_EQ(Bytes.size(), 360u);
    EXPECT_EQ(Api.WriteSizes, (std::vector<std::size_t>{128, 128, 104}));

    // Exactly one block ("-127000\t127000\r\n" is 16 bytes): the close writes nothing more.
    Api.WriteSizes.clear();
    // 8 lines of 16 bytes fill one block exactly, so close finds nothing to write and adds no
    // empty write.
    EXPECT_EQ(Write(std::vector<std::pair<int, int>>(8, {1, 255}), 1, 2).size(), 128u);
    EXPECT_EQ(Api.WriteSizes, (std::vector<std::size_t>{128}));
}

TEST_F(Writer, BlockSizeDoesNotChangeTheBytes) {
    std::vector<std::pair<int, int>> Pairs;
    for (int I = 1; I < 256; I += 3)
        Pairs.push_back({I, 255 - I});
    // Modes 0 to 5 cover DataFormat = Mode&1 and ExportSource = Mode>>1, that is every valid pair;
    // block sizes down to 1 make lines straddle blocks.
    for (int Mode = 0; Mode < 6; ++Mode) {
        std::string Expected = Write(Pairs, Mode & 1, Mode >> 1);
        for (std::size_t Block : {1u, 2u, 3u, 7u, 37u, 64u, 65536u})
            EXPECT_EQ(Write(Pairs, Mode & 1, Mode >> 1, Block), Expected)
                << "mode " << Mode << ", block " << Block;
    }
}

TEST_F(Writer, EmptyRunEmptiesAnExistingFile) {
    WriteFile(Dir.Path("out.txt"), "old content");
    // CreateOutput empties an existing file even when no line follows; the second case also
    // empties it with a mode that writes nothing.
    EXPECT_EQ(Write({}, 1, 2), "");
    WriteFile(Dir.Path("out.txt"), "old content");
    EXPECT_EQ(Write({{1, 1}, {2, 2}}, 2, 2), ""); // a mode that writes nothing
}

// A failed create raises EInOutError carrying the errno (ENOENT for a missing folder), leaves the
// writer closed, and a later CloseOutput does not throw.
TEST_F(Writer, CreateFailureRaisesAndTouchesNothing) {
    TLineWriter W;
    try {
        W.CreateOutput(Dir.Path("no/such/folder/out.txt"));
        FAIL() << "no error raised";
    } catch (const EInOutError& E) {
        EXPECT_EQ(E.ErrorCode(), ENOENT);
    }
    EXPECT_THROW(W.CreateOutput(""), EInOutError);
    EXPECT_THROW(W.CreateOutput(Dir.Path("")), EInOutError);
    EXPECT_FALSE(W.IsOpen());
    EXPECT_NO_THROW(W.CloseOutput());
}

TEST_F(Writer, AFailedBlockIsReportedOnceAtTheEndOfItsLineAndDropped) {
    TFaultFileApi Api;
    TScopedFileApi Scope(Api);
    Api.FailCall(TCall::Write, 2, ENOSPC);
    // With 8-byte blocks and 9-byte lines, the first write sends bytes 0 to 7 and the second sends
    // bytes 8 to 15, which is the call made to fail. The line whose bytes fill the failed block
    // raises, and only that block's bytes are lost, which is why erase(8, 8) gives the expected
    // file.
    TLineWriter W(8);
    W.CreateOutput(Dir.Path("out.txt"));
    W.SetLineOptions(Lines(0, 2));
    // "129\t128\r\n" is 9 bytes: line 1 fills block 1, line 2 fills block 2, which fails.
    W.WriteDataLine(129, 128, Default, Default);
    try {
        W.WriteDataLine(129, 128, Default, Default);
        FAIL() << "no error raised";
    } catch (const EInOutError& E) {
        EXPECT_EQ(E.ErrorCode(), ENOSPC);
    }
    // The next line goes into the buffer without a new error, and close writes its 7 pending bytes
    // (2 left over plus 5).
    W.WriteDataLine(1, 2, Default, Default); // the failure does not carry over
    W.CloseOutput();
    EXPECT_EQ(ReadFile(Dir.Path("out.txt")),
              std::string("129\t128\r\n129\t128\r\n1\t2\r\n").erase(8, 8));
    EXPECT_EQ(Api.OpenDescriptors(), 0);
}

// With the write failing, the one buffered line makes the flush at close fail; with close failing,
// the close itself fails. Either way CloseOutput raises, and the writer ends closed with no
// descriptor left.
TEST_F(Writer, CloseFailures) {
    TFaultFileApi Api;
    TScopedFileApi Scope(Api);
    for (TCall Failing : {TCall::Write, TCall::Close}) {
        Api = TFaultFileApi();
        Api.FailCall(Failing, 1, EIO);
        TLineWriter W;
        W.CreateOutput(Dir.Path("out.txt"));
        W.SetLineOptions(Lines(0, 0));
        W.WriteDataLine(1, 1, Default, Default);
        EXPECT_THROW(W.CloseOutput(), EInOutError);
        EXPECT_FALSE(W.IsOpen());
        EXPECT_EQ(Api.OpenDescriptors(), 0) << "the file stays closed after a failed close";
    }
}

TEST_F(Writer, RealFullDisk) {
    // Every write to /dev/full fails with ENOSPC, so a line that completes a block raises; the
    // loop stops at the first raise.
    if (!FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    TLineWriter W;
    W.CreateOutput("/dev/full");
    W.SetLineOptions(Lines(1, 2));
    bool Raised = false;
    try {
        for (int I = 0; I < 100 && !Raised; ++I)
            W.WriteDataLine(129, 127, Default, Default);
    } catch (const EInOutError& E) {
        Raised = true;
        EXPECT_EQ(E.ErrorCode(), ENOSPC);
    }
    EXPECT_TRUE(Raised);
    // Close still has bytes to send to the full device, so it is expected to raise as well.
    EXPECT_THROW(W.CloseOutput(), EInOutError);
}

// The header follows the column separator and the unit of the data format, and the index column
// counts lines from 0.
TEST_F(Writer, HeaderAndIndexColumn) {
    TLineWriter W;
    W.CreateOutput(Dir.Path("out.txt"));
    TExportOptions L = Lines(1, 2, ' ');
    L.IndexColumn = true;
    W.SetLineOptions(L);
    W.WriteHeader();
    W.WriteDataLine(129, 128, Default, Default);
    W.WriteDataLine(127, 128, Default, Default);
    W.CloseOutput();
    EXPECT_EQ(ReadFile(Dir.Path("out.txt")), "index A[mV] B[mV]\r\n0 1000 0\r\n1 -1000 0\r\n");
}

namespace {

// The lines of Text, each with its CR LF.
std::vector<std::string> Lines(const std::string& Text) {
    // Every line of Text is taken to end in CR LF, as the writer's lines do.
    std::vector<std::string> L;
    for (std::size_t At = 0; At < Text.size();) {
        const std::size_t End = Text.find("\r\n", At) + 2;
        L.push_back(Text.substr(At, End - At));
        At = End;
    }
    return L;
}

} // namespace

// Each part holds at most N = 5 lines and the header counts among them, so with a header a part
// carries N-1 data lines. For example, 11 data lines with a header give (11+3)/4 = 3 parts of 4, 4
// and 3.
TEST_F(Writer, SplitOutputsHoldAtMostNLinesEach) {
    // Data words (samples 1, 2, ...) in runs, as the decoder hands them over, with a record
    // between two runs so that the single-line path is taken too.
    auto Words = [](int Count) {
        std::vector<std::uint16_t> W;
        for (int I = 0; I < Count; ++I) {
            // Data words carry 0x01 in the high byte and 1 to 250 in the low byte; the four words
            // inserted halfway are the record between runs.
            if (I == Count / 2) W.insert(W.end(), {0x0000, 4, 99, 0});
            W.push_back(static_cast<std::uint16_t>(0x0100 | (1 + I % 250)));
        }
        return W;
    };
    for (const bool Header : {false, true}) {
        // Without the index column, runs take the fast path when the blocks are large.
        for (const bool Index : {false, true}) {
            for (const std::size_t Block : {std::size_t{1}, std::size_t{65536}}) {
                for (const int Data : {0, 1, 4, 5, 6, 10, 11, 12}) {
                    const std::uint64_t N = 5;
                    WriteFile(Dir.Path("in.rmd"), WordBytes(Words(Data)));
                    auto Convert = [&](bool Split) {
                        std::vector<std::string> Names = {Dir.Path("part-1.txt")};
                        TBufferedFile Reader(3);
                        EXPECT_TRUE(Reader.Open(Dir.Path("in.rmd")));
                        TLineWriter W(Block);
                        W.CreateOutput(Names[0]);
                        TExportOptions L = Lines(0, 2, ' ');
                        L.IndexColumn = Index;
                        W.SetLineOptions(L);
                        if (Split)
                            W.SetSplit(N, [&] {
                                Names.push_back(
                                    Dir.Path("part-" + std::to_string(Names.size() + 1) + ".txt"));
                                return FileApi().Create(Names.back());
                            });
                        if (Header) W.WriteHeader();
                        // DecodeAll takes a stop flag; it stays false here, so the whole input is
                        // decoded.
                        const bool NoStop = false;
                        DecodeAll(Reader, W, NoStop);
                        W.CloseOutput();
                        std::vector<std::string> Parts;
                        for (const auto& Name : Names)
                            Parts.push_back(ReadFile(Name));
                        return Parts;
                    };
                    // The output without a split is the reference that the joined parts must
                    // equal.
                    const std::string Whole = Convert(false).front();
                    const std::vector<std::string> Parts = Convert(true);
                    const std::string Case =
                        "header " + std::to_string(Header) + ", index " + std::to_string(Index) +
                        ", block " + std::to_string(Block) + ", " + std::to_string(Data) + " lines";
                    // Every part is full but the last, which is not empty; the header tops each.
                    const std::uint64_t PerPart = Header ? N - 1 : N;
                    const std::size_t Expected =
                        Data == 0 ? 1 : static_cast<std::size_t>((Data + PerPart - 1) / PerPart);
                    ASSERT_EQ(Parts.size(), Expected) << Case;
                    std::string Joined;
                    for (std::size_t P = 0; P < Parts.size(); ++P) {
                        std::vector<std::string> L = Lines(Parts[P]);
                        EXPECT_LE(L.size(), N) << Case;
                        if (P + 1 < Parts.size()) {
                            EXPECT_EQ(L.size(), N) << Case;
                        }
                        if (Header) {
                            ASSERT_FALSE(L.empty()) << Case;
                            EXPECT_EQ(L.front(), std::string(Index ? "index " : "") +
                                                     "A[samples] B[samples]\r\n")
                                << Case;
                            // The unsplit output has one header, so the header of every part after
                            // the first is dropped before joining.
                            if (P > 0) L.erase(L.begin());
                        }
                        for (const auto& Line : L)
                            Joined += Line;
                    }
                    // The index goes on across the parts: together they are the whole output.
                    EXPECT_EQ(Joined, Whole) << Case;
                }
            }
        }
    }
}

// At 3 Hz the time has one decimal (0, 0.3, 0.7, 1.0 with rounding half to even), written with the
// run's decimal separator ',' and placed after the index, with ';' between columns.
TEST_F(Writer, TimeColumnAfterTheIndexAndTheSeparatorsOfTheRun) {
    const auto Rate = TSampleTime::Parse("3");
    TLineWriter W;
    W.CreateOutput(Dir.Path("out.txt"));
    TExportOptions L = Lines(1, 0, ';', ',');
    L.IndexColumn = true;
    L.Rate = Rate;
    W.SetLineOptions(L);
    W.WriteHeader();
    for (int I = 0; I < 4; ++I)
        W.WriteDataLine(129, 128, Default, Default);
    W.CloseOutput();
    EXPECT_EQ(ReadFile(Dir.Path("out.txt")), "index;t[s];A[mV]\r\n0;0,0;1000\r\n1;0,3;1000\r\n"
                                             "2;0,7;1000\r\n3;1,0;1000\r\n");
}

TEST_F(Writer, RunsWriteTheBytesOfTheirLinesOneByOne) {
    // The longest millivolt texts there are, so that lines come close to the room a run keeps.
    const ChannelCalibration Long{-32768, 4294967295.0 / 32}, Short{};
    std::vector<std::uint16_t> Data;
    for (int I = 0; I < 400; ++I)
        Data.push_back(static_cast<std::uint16_t>(((I * 37) % 256) << 8 | (1 + (I * 89) % 255)));
    const std::size_t M = TLineWriter::MaxLine;
    // Block sizes around one and two MaxLine put a line just inside or just past the room a block
    // has left.
    for (const std::size_t Block :
         {M - 1, M, M + 1, 2 * M - 1, 2 * M, 2 * M + 1, std::size_t{4096}})
        for (const bool Index : {false, true})
            for (const int Mode : {4, 5})
                // Where the run's marker word falls: nowhere, first, second, inside, last.
                for (const int MarkerAt : {-1, 0, 1, 17, 399}) {
                    std::vector<std::uint16_t> Words = Data;
                    if (MarkerAt >= 0) Words[static_cast<std::size_t>(MarkerAt)] = 0x5500;
                    auto Open = [&](TLineWriter& W, const char* Name) {
                        W.CreateOutput(Dir.Path(Name));
                        TExportOptions L = Lines(Mode & 1, Mode >> 1);
                        L.IndexColumn = Index;
                        W.SetLineOptions(L);
                    };
                    TLineWriter One(Block), Runs(Block);
                    Open(One, "one.txt");
                    Open(Runs, "runs.txt");
                    for (const std::uint16_t W : Words)
                        if (IsDataWord(W))
                            One.WriteDataLine(static_cast<std::uint8_t>(W),
                                              static_cast<std::uint8_t>(W >> 8), Long, Short);
                    // As the decoder does: a run up to the marker, then one after it.
                    std::size_t At = Runs.WriteDataRun(Words.data(), Words.size(), Long, Short);
                    // WriteDataRun returns how many words it consumed, stopping at the marker; the
                    // caller steps over the marker with the +1 and runs on the rest, as the
                    // decoder does.
                    EXPECT_EQ(At, MarkerAt < 0 ? Words.size() : std::size_t(MarkerAt));
                    if (At < Words.size())
                        At += 1 + Runs.WriteDataRun(Words.data() + At + 1, Words.size() - At - 1,
                                                    Long, Short);
                    EXPECT_EQ(At, Words.size());
                    One.CloseOutput();
                    Runs.CloseOutput();
                    EXPECT_EQ(ReadFile(Dir.Path("runs.txt")), ReadFile(Dir.Path("one.txt")))
                        << "block " << Block << ", index " << Index << ", mode " << Mode
                        << ", marker at " << MarkerAt;
                }
}

// Timed lines with an index near 2^64 at 1 GHz are longer than MaxLine, so a block must still take
// a line wider than the room a run keeps for one.
TEST_F(Writer, TheLongestTimedLinesFitBlocksOfAnySize) {
    // The widest columns there are: an index near 2^64, its time at 1 ns, the longest texts.
    const auto Rate = TSampleTime::Parse("1G");
    const ChannelCalibration Long{-32768, 4294967295.0 / 32};
    // 2^64-1-500 = 18446744073709551115, whose time at 10^9 Hz is 18446744073.709551115 seconds,
    // as the first line checks.
    const std::uint64_t First = ~std::uint64_t{0} - 500;
    auto Write = [&](std::size_t Block) {
        TLineWriter W(Block);
        W.CreateOutput(Dir.Path("timed.txt"));
        TExportOptions L = Lines(1, 2);
        L.IndexColumn = true;
        L.Rate = Rate;
        W.SetLineOptions(L);
        W.SetFirstLineNumber(First);
        for (int I = 0; I < 400; ++I)
            W.WriteDataLine(static_cast<std::uint8_t>(1 + I * 89 % 255),
                            static_cast<std::uint8_t>(255 - I * 37 % 255), Long, Long);
        W.CloseOutput();
        return ReadFile(Dir.Path("timed.txt"));
    };
    const std::string Expected = Write(65536);
    const std::vector<std::string> All = Lines(Expected);
    ASSERT_EQ(All.size(), 400u);
    EXPECT_EQ(All.front().rfind(std::to_string(First) + "\t18446744073.709551115\t", 0), 0u)
        << All.front();
    const std::size_t Longest = std::max_element(All.begin(), All.end(), [](auto& A, auto& B) {
                                    return A.size() < B.size();
                                })->size();
    EXPECT_GT(Longest, TLineWriter::MaxLine);
    // Blocks that leave less room than a timed line but more than an untimed one.
    for (const std::size_t Block : {std::size_t{1}, Longest, Longest + 64, std::size_t{150},
                                    std::size_t{151}, std::size_t{4096}})
        EXPECT_EQ(Write(Block), Expected) << "block " << Block;
}

// A split of 3 lines per part, where the first write fails. The fourth line ends part one and
// forces its write, so the ENOSPC must reach the caller before the split callback runs: Opened
// stays 0 and part-2.txt never appears.
TEST_F(Writer, AFailedWriteEndingAPartIsRaisedBeforeTheNextPartIsOpened) {
    for (const bool Thread : {false, true}) {
        TFaultFileApi Api;
        TScopedFileApi Scope(Api);
        Api.FailCall(TCall::Write, 1, ENOSPC);
        int Opened = 0;
        {
            TLineWriter W;
            // With the writer thread as well, the error is expected at the same WriteDataLine
            // call.
            if (Thread) W.UseWriterThread();
            W.CreateOutput(Dir.Path("part-1.txt"));
            W.SetLineOptions(Lines(0, 2));
            W.SetSplit(3, [&] {
                ++Opened;
                return FileApi().Create(Dir.Path("part-2.txt"));
            });
            for (int I = 0; I < 3; ++I)
                W.WriteDataLine(129, 128, Default, Default);
            // The fourth line ends the first part, whose only write fails.
            try {
                W.WriteDataLine(129, 128, Default, Default);
                ADD_FAILURE() << "no error raised, thread " << Thread;
            } catch (const EInOutError& E) {
                EXPECT_EQ(E.ErrorCode(), ENOSPC);
            }
        }
        // The writer is destroyed at the end of the inner scope, and no descriptor may remain
        // after it.
        EXPECT_EQ(Opened, 0) << "thread " << Thread;
        EXPECT_FALSE(FileExists(Dir.Path("part-2.txt"))) << "thread " << Thread;
        EXPECT_EQ(Api.OpenDescriptors(), 0) << "thread " << Thread;
    }
}
