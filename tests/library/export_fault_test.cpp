// tt_export with each of its file calls failing in turn: whichever fails, the export says so in
// the converter's words, the earlier file stays as it was, no temporary stays beside it and no
// descriptor stays open.
#include "files/fileapi.h"
#include "support/testsupport.h"
#include "tracetext.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace tracetext;
using namespace tracetext::test;

namespace {

class ExportFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // The recording has to exist before tt_open, and the handle and sample count it yields
        // serve every Export in the test.
        WriteFile(P("rec.rmd"), MixedRecording(30000));
        ASSERT_EQ(tt_open(P("rec.rmd").c_str(), nullptr, nullptr, &Recording), TT_OK);
        ASSERT_EQ(tt_sample_count(Recording, &Samples), TT_OK);
    }
    void TearDown() override { tt_close(Recording); }
    std::string P(const std::string& Name) const { return Dir.Path(Name); }
    // Each call exports the whole range, from 0 for Samples samples, to out.dat with the type
    // given explicitly. The option array ends with nullptr, as tt_export expects.
    tt_status Export(const char* Type, tt_progress Progress = nullptr, void* Context = nullptr) {
        // Small blocks: many writes, each a call that may fail.
        const char* const Options[] = {"--rate=8000", "--block-size=4096", nullptr};
        return tt_export(Recording, P("out.dat").c_str(), Type, 0, Samples, Options, Progress,
                         Context);
    }

    TTempDir Dir;
    tt_recording* Recording = nullptr;
    std::uint64_t Samples = 0;
};

} // namespace

// A clean run counts every file call the export makes. Then each call from 1 to that count is
// failed in turn with EIO. For example, a clean run of 40 calls means 40 faulty runs per type.
TEST_F(ExportFaults, EachFailingCallLeavesTheEarlierFileAndNothingElse) {
    for (const char* Type : {"text", "npy", "wav", "svg"}) {
        WriteFile(P("out.dat"), "earlier");
        int Calls = 0;
        {
            // Calls are counted inside this scope so that only the export's own file calls are
            // included.
            TFaultFileApi Clean;
            TScopedFileApi Scope(Clean);
            ASSERT_EQ(Export(Type), TT_OK) << Type << ": " << tt_last_error();
            Calls = Clean.Calls(TCall::Any);
            EXPECT_EQ(Clean.OpenDescriptors(), 0) << Type;
        }
        const std::string Whole = ReadFile(P("out.dat"));
        // Creating, writing, closing, renaming, and reading the recording among them.
        ASSERT_GE(Calls, 5) << Type;
        for (int N = 1; N <= Calls; ++N) {
            WriteFile(P("out.dat"), "earlier");
            TFaultFileApi Api;
            // Only the Nth call, of any kind, fails, so every position in the sequence is tried
            // exactly once.
            Api.FailCall(TCall::Any, N, EIO);
            tt_status Status;
            {
                TScopedFileApi Scope(Api);
                Status = Export(Type);
            }
            const std::string What = std::string(Type) + " call " + std::to_string(N);
            ASSERT_NE(Status, TT_OK) << What;
            // The first logged failure decides which message to expect. If nothing is logged as
            // failed, the result is Any, which falls through to the write branch.
            const TCall Failed = [&] {
                for (const auto& L : Api.Log)
                    if (L.Failed) return L.Kind;
                return TCall::Any;
            }();
            const std::string Reason = std::string(" (") + std::strerror(EIO) + ")";
            // A failed read blames the recording and uses the converter's conversion wording. Any
            // other failed call, such as create, write, close or rename, blames the output file.
            if (Failed == TCall::Read) {
                EXPECT_EQ(Status, TT_ERROR_READ) << What;
                EXPECT_EQ(tt_last_error(),
                          P("rec.rmd") + ": " +
                              "Problem has occured during conversion. The reason can be one of "
                              "following:\r\n- the disk is full\r\n- the source file is corrupted" +
                              Reason)
                    << What;
            } else {
                EXPECT_EQ(Status, TT_ERROR_WRITE) << What;
                EXPECT_EQ(tt_last_error(), "Unable to create " + P("out.dat") + Reason) << What;
            }
            EXPECT_EQ(tt_last_errno(), EIO) << What;
            EXPECT_EQ(ReadFile(P("out.dat")), "earlier") << What;
            // Exactly two entries means the temporary file was removed as well as the earlier file
            // being kept.
            EXPECT_EQ(Entries(Dir.Path()), (std::vector<std::string>{"out.dat", "rec.rmd"}))
                << What;
            EXPECT_EQ(Api.OpenDescriptors(), 0) << What;
        }
        // And once nothing fails, the whole file again.
        ASSERT_EQ(Export(Type), TT_OK);
        EXPECT_EQ(ReadFile(P("out.dat")), Whole) << Type;
    }
}

namespace {

// Returning nonzero on the very first progress call asks the export to stop.
int StopAtOnce(void*, std::uint64_t, std::uint64_t) {
    return 1;
}

} // namespace

TEST_F(ExportFaults, AStoppedExportClosesAndRemovesWhatItMade) {
    for (const char* Type : {"text", "npy", "wav", "svg"}) {
        WriteFile(P("out.dat"), "earlier");
        TFaultFileApi Api;
        {
            TScopedFileApi Scope(Api);
            EXPECT_EQ(Export(Type, StopAtOnce), TT_ERROR_CANCELLED) << Type;
        }
        EXPECT_EQ(tt_last_errno(), ECANCELED);
        // At least one create must have happened, so the cancel came after a file existed and its
        // removal is really tested.
        EXPECT_GE(Api.Calls(TCall::Create), 1) << Type;
        EXPECT_EQ(Api.OpenDescriptors(), 0) << Type;
        EXPECT_EQ(ReadFile(P("out.dat")), "earlier") << Type;
        EXPECT_EQ(Entries(Dir.Path()), (std::vector<std::string>{"out.dat", "rec.rmd"})) << Type;
    }
}
