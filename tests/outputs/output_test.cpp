#include "drive.h"
#include "errors/errors.h"
#include "outputs/output.h"
#include "support/testsupport.h"
#include "support/wordstream.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// Each type, and each way of it that opens or writes otherwise: a split, rows, millivolts.
struct TKindCase {
    const char* Name;
    const char* Kind;
    TOutputSettings Settings;
};

std::vector<TKindCase> KindCases(std::size_t BlockSize) {
    std::vector<TKindCase> Cases;
    auto Add = [&](const char* Name, const char* Kind, int Format, int Source) -> TOutputSettings& {
        Cases.push_back({Name, Kind, Settings(Format, Source, BlockSize)});
        return Cases.back().Settings;
    };
    Add("text", "text", 1, 2);
    TOutputSettings& Split = Add("text, split", "text", 0, 0);
    Split.Header = true;
    Split.Split = 100;
    Add("csv", "csv", 1, 1).Header = true;
    Add("text rows", "text", 1, 2).Reduce = 7;
    TOutputSettings& SplitRows = Add("text rows, split", "text", 0, 2);
    SplitRows.Reduce = 3;
    SplitRows.Split = 50;
    Add("npy", "npy", 0, 2);
    Add("npy, millivolts", "npy", 1, 0);
    Add("npy rows", "npy", 1, 2).Reduce = 7;
    Add("wav", "wav", 0, 2).Export.Rate = TSampleTime::Parse("8000");
    TOutputSettings& Svg = Add("svg", "svg", 1, 2);
    Svg.Width = 400;
    Svg.Height = 300;
    return Cases;
}

// A failure the file layer is made to give: the Nth call of a kind.
struct TFault {
    TCall Kind;
    int Nth;
    int Error;
};

std::string Describe(const TFault& F) {
    const char* Kind = F.Kind == TCall::Write   ? "write"
                       : F.Kind == TCall::Close ? "close"
                                                : "create";
    return std::string(Kind) + " " + std::to_string(F.Nth);
}

} // namespace

// Whichever write, close or next part's creation fails, the output raises that failure, and once
// abandoned holds no descriptor. With blocks larger than the whole output, only the finish
// writes, so the finish is what raises.
TEST(Output, AFailedCallIsRaisedAndTheAbandonedOutputClosesAll) {
    const TWordStream Stream = Records();
    for (const std::size_t BlockSize : {std::size_t{64}, std::size_t{65536}})
        for (const TKindCase& C : KindCases(BlockSize)) {
            const std::string Case = std::string(C.Name) + ", block " + std::to_string(BlockSize);
            TTempDir Dir;
            std::vector<TFault> Faults;
            {
                TFaultFileApi Clean;
                TScopedFileApi Scope(Clean);
                const auto Output = OutputKindNamed(C.Kind)->Make(C.Settings);
                WriteParts(*Output, Stream.Bytes(), Dir);
                ASSERT_EQ(Clean.OpenDescriptors(), 0) << Case;
                for (int N = 1; N <= Clean.Calls(TCall::Write); ++N)
                    Faults.push_back({TCall::Write, N, ENOSPC});
                // The last close is the input's, which is not the output's to report.
                for (int N = 1; N < Clean.Calls(TCall::Close); ++N)
                    Faults.push_back({TCall::Close, N, EIO});
                // The first is the test's own, the others a split's next parts.
                for (int N = 2; N <= Clean.Calls(TCall::Create); ++N)
                    Faults.push_back({TCall::Create, N, EACCES});
            }
            ASSERT_FALSE(Faults.empty()) << Case;
            for (const TFault& F : Faults) {
                TFaultFileApi Api;
                TScopedFileApi Scope(Api);
                Api.FailCall(F.Kind, F.Nth, F.Error);
                const auto Output = OutputKindNamed(C.Kind)->Make(C.Settings);
                TStage Reached = TStage::Done;
                int Raised = 0;
                try {
                    WriteParts(*Output, Stream.Bytes(), Dir, BufferWords, &Reached);
                } catch (const EInOutError& E) {
                    Raised = E.ErrorCode();
                }
                EXPECT_EQ(Raised, F.Error) << Case << ", " << Describe(F);
                EXPECT_EQ(Api.OpenDescriptors(), 0) << Case << ", " << Describe(F);
                if (BlockSize == 65536 && C.Settings.Split == 0) {
                    EXPECT_EQ(Reached, TStage::Finish) << Case << ", " << Describe(F);
                }
                // Abandoning again, as a destructor after it may, is harmless.
                Output->Abandon();
            }
        }
}

// An output given up before its end, with no failure of its own (the input's read failed, or a
// stop), closes its file and raises nothing.
TEST(Output, AbandonedMidwayItClosesItsFile) {
    const TWordStream Stream = TWordStream().Sweep(5000);
    for (const TKindCase& C : KindCases(64)) {
        TTempDir Dir;
        TFaultFileApi Api;
        TScopedFileApi Scope(Api);
        const auto Output = OutputKindNamed(C.Kind)->Make(C.Settings);
        TOutputTarget Target;
        Target.Fd = FileApi().Create(Dir.Path("out"));
        ASSERT_GE(Target.Fd, 0);
        int Parts = 0;
        Target.NextPart = [&] { return FileApi().Create(Dir.Path(std::to_string(++Parts))); };
        Output->Begin(Target);
        // As the decoder feeds it: a run may stop short, and the next word comes alone.
        for (std::size_t At = 0; At < 3000;) {
            const std::uint16_t W = Stream.Words[At++];
            Output->WriteDataLine(static_cast<std::uint8_t>(W), static_cast<std::uint8_t>(W >> 8),
                                  {}, {});
            At += Output->WriteDataRun(Stream.Words.data() + At, 3000 - At, {}, {});
        }
        Output->Abandon();
        EXPECT_EQ(Api.OpenDescriptors(), 0) << C.Name;
        Output->Abandon();
        EXPECT_EQ(Api.OpenDescriptors(), 0) << C.Name;
    }
}
