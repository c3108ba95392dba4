/*
 * Drives the main window's conversion through its buttons and fields. The input is written as
 * words into a temporary folder, and the output is read back from the automatic name rec.txt.
 * TModalCloser records and closes every message box so that a click returns, and its OnBox hook
 * looks at the controls, the gauge and the output while a box is up. TFaultFileApi, installed for
 * a scope by TScopedFileApi, makes chosen file calls fail and counts descriptors left open.
 * AtNextEvent puts actions, such as a stop, a close or a drop, into the event loop while a run is
 * in progress.
 */
#include "engine/numbertext.h"
#include "engine/writer.h"
#include "settings/filestore.h"
#include "settings/storeplace.h"
#include "strings/strings.h"
#include "support/testsupport.h"
#include "uitest.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>
#include <unistd.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// Message boxes are compared by their whole text, so these strings must match exactly what the
// window shows.
const std::string Completed = MsgConversionCompleted.Text;
const std::string Halted = MsgConversionHalted.Text;
const std::string Problem = "Problem has occured during conversion. The reason can be one of "
                            "following:\n- the disk is full\n- the source file is corrupted";

// N data words 0x0101, 0x0202, ... (low byte never 0).
std::vector<std::uint16_t> DataWords(std::size_t N) {
    std::vector<std::uint16_t> W(N);
    for (std::size_t I = 0; I < N; ++I) {
        // Low counts 1..255 and wraps back to 1, so no low byte is ever 0, which would start a
        // record. For example, I = 255 gives Low 1 and the word 0x0101.
        auto Low = static_cast<std::uint16_t>(1 + I % 255);
        // Both bytes hold the same value, so channel A's sample equals the low byte.
        W[I] = static_cast<std::uint16_t>(Low | (Low << 8));
    }
    return W;
}

// The samples-of-channel-A output of DataWords(N).
std::string SampleLines(std::size_t N) {
    std::string S;
    // Each line is channel A's sample of the word with the same index, followed by CR LF. N = 3
    // gives "1\r\n2\r\n3\r\n", which is three bytes a line while samples stay below 10.
    for (std::size_t I = 0; I < N; ++I)
        S += std::to_string(1 + I % 255) + "\r\n";
    return S;
}

// Each test gets a fresh window whose input is Dir/rec.rmd, so the automatic output name is
// Dir/rec.txt.
class Convert : public ::testing::Test {
protected:
    void SetUp() override {
        F = NewWindow();
        F->Edit1->SetText(Dir.Path("rec.rmd"));
        F->ComboBox1->SetItemIndex(0); // samples of channel A: short lines, easy to check
        F->ComboBox2->SetItemIndex(0);
    }
    // DecimalSeparator is process-wide and a run can change it, so the value saved in FSaved when
    // the fixture was built is put back.
    void TearDown() override { DecimalSeparator = FSaved; }

    void Input(const std::vector<std::uint16_t>& Words) {
        WriteFile(Dir.Path("rec.rmd"), WordBytes(Words));
    }
    std::string Output() { return ReadFile(Dir.Path("rec.txt")); }
    // The text of every box seen, in the order the boxes appeared.
    std::vector<std::string> Texts() const {
        std::vector<std::string> T;
        for (const auto& B : Closer.Boxes)
            T.push_back(B.Text);
        return T;
    }
    // Where the controls stand: "Convert !" visible and enabled, "Stop !" visible and enabled...
    std::string State() const {
        // Two letters per control: v or h for visible or hidden relative to its parent, and e or d
        // for enabled or disabled.
        auto Flags = [](const TControl* C) {
            QWidget* W = Native(C);
            return std::string(W->isVisibleTo(W->parentWidget()) ? "v" : "h") +
                   (W->isEnabled() ? "e" : "d");
        };
        // Order is Convert, Stop, Button1, Button2. For example, "veheveve" means that only Stop
        // is hidden.
        return Flags(F->Button3) + Flags(F->Button4) + Flags(F->Button1) + Flags(F->Button2);
    }

    TTempDir Dir;
    std::unique_ptr<TMainForm> F;
    // Closes each modal box as it appears and keeps its title, icon and text, so Click returns
    // instead of waiting for a user.
    TModalCloser Closer;
    char FSaved = DecimalSeparator;
};

} // namespace

TEST_F(Convert, TheFourListsGiveTheLinesAndTheProcessWideSeparator) {
    // Indexes out of the lists' range: a tab between columns, the separator left as it was.
    struct {
        int DataFormat, ExportSource, Column, Decimal;
        char Before;
        char Separator, After;
    } Cases[] = {
        {1, 2, 0, 0, '.', '\t', ','}, {0, 1, 1, 1, ',', ' ', '.'},   {0, 0, -1, -1, ',', '\t', ','},
        {1, 0, 7, 2, '.', '\t', '.'}, {-1, 3, 2, 5, ',', '\t', ','},
    };
    // In the first case, column 0 gives a tab and decimal 0 sets ','. In the second, column 1
    // gives a space and decimal 1 sets '.'. The other cases use indexes outside the lists, which
    // give a tab and leave the separator at Before.
    for (const auto& C : Cases) {
        DecimalSeparator = C.Before;
        TLineWriter W;
        W.ApplyLineOptions(C.DataFormat, C.ExportSource, C.Column, C.Decimal);
        // The expected options have no decimal field. The separator lives in the process-wide
        // DecimalSeparator, which is checked on its own.
        TExportOptions Expected;
        Expected.DataFormat = C.DataFormat;
        Expected.ExportSource = C.ExportSource;
        Expected.ColumnSeparator = C.Separator;
        // The lines read the process-wide separator at each value.
        EXPECT_EQ(W.LineOptions(), Expected) << C.Column << ", " << C.Decimal;
        EXPECT_EQ(DecimalSeparator, C.After) << C.Column << ", " << C.Decimal;
    }
}

TEST_F(Convert, CompletedRunShowsFullGaugeWhileTheMessageIsUp) {
    Input(DataWords(3));
    std::string StateDuring, OutputDuring;
    int GaugeDuring = -1;
    // Runs while the box is still up, before the closer dismisses it, so it sees the window in the
    // middle of reporting.
    Closer.OnBox = [&](const TBoxSeen&) {
        StateDuring = State();
        GaugeDuring = F->Gauge1->Progress();
        OutputDuring = Output();
    };
    EXPECT_EQ(State(), "veheveve") << "idle after start: Stop ! hidden but enabled";
    F->Button3->Click();
    ASSERT_EQ(Closer.Boxes.size(), 1u);
    EXPECT_EQ(Closer.Boxes[0].Title, "Information");
    EXPECT_EQ(Closer.Boxes[0].Icon, QMessageBox::Information);
    EXPECT_EQ(Closer.Boxes[0].Text, Completed);
    // While the box is up, the window is still in run mode: Convert is hidden, Stop is shown, and
    // the other two buttons are disabled.
    EXPECT_EQ(StateDuring, "hdvevdvd");
    EXPECT_EQ(GaugeDuring, 100);
    EXPECT_EQ(OutputDuring, SampleLines(3)) << "the output was whole before the success was said";
    // Once the box is closed, the controls return and the gauge drops back to 0.
    EXPECT_EQ(State(), "vehdveve") << "idle after a run: Stop ! hidden and disabled";
    EXPECT_EQ(F->Gauge1->Progress(), 0);
    EXPECT_EQ(Output(), SampleLines(3));
}

TEST_F(Convert, EmptyInputReportsNothingAndCompletes) {
    Input({});
    // A stale output file proves that an empty run truncates it rather than leaving it alone.
    WriteFile(Dir.Path("rec.txt"), "old");
    int GaugeDuring = -1;
    Closer.OnBox = [&](const TBoxSeen&) { GaugeDuring = F->Gauge1->Progress(); };
    F->Button3->Click();
    EXPECT_EQ(Texts(), std::vector<std::string>{Completed});
    EXPECT_EQ(GaugeDuring, 0) << "no progress report";
    EXPECT_EQ(Output(), "");
}

TEST_F(Convert, OpenFailureTouchesNoOutput) {
    // No input file exists here, so opening it fails before the output is touched.
    WriteFile(Dir.Path("rec.txt"), "keep me");
    F->Button3->Click();
    ASSERT_EQ(Closer.Boxes.size(), 1u);
    EXPECT_EQ(Closer.Boxes[0].Title, "Error");
    EXPECT_EQ(Closer.Boxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(Closer.Boxes[0].Text, "Unable to open " + Dir.Path("rec.rmd"));
    EXPECT_EQ(Output(), "keep me");
    // The same state as before the click, because the failure comes before the switch to run mode.
    EXPECT_EQ(State(), "veheveve") << "the controls were never switched";
}

TEST_F(Convert, CreateFailureClosesTheInputAndKeepsAnExistingOutput) {
    Input(DataWords(3));
    WriteFile(Dir.Path("rec.txt"), "keep me");
    TFaultFileApi Api;
    TScopedFileApi Scope(Api);
    // Only the first Create fails. The later names in this test fail through the operating system
    // itself.
    Api.FailCall(TCall::Create, 1, EACCES);
    F->Button3->Click();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Unable to create " + Dir.Path("rec.txt")});
    // The input opened before the failed create was closed again.
    EXPECT_EQ(Api.OpenDescriptors(), 0);
    EXPECT_EQ(Output(), "keep me");

    // With CheckBox1 cleared, the name in Edit2 is used as typed instead of the automatic one.
    F->CheckBox1->SetChecked(false);
    // The cases are a missing folder, the folder itself, an empty name and a place under /proc.
    // Each error message quotes the name as typed.
    for (const std::string& Output :
         {Dir.Path("missing/out.txt"), Dir.Path(""), std::string(), std::string("/proc/x.txt")}) {
        F->Edit2->SetText(Output);
        F->Button3->Click();
        EXPECT_EQ(Texts().back(), "Unable to create " + Output);
        EXPECT_EQ(Api.OpenDescriptors(), 0);
    }
}

TEST_F(Convert, OutputThatIsTheInputIsRefused) {
    const std::string Bytes = WordBytes(DataWords(3));
    WriteFile(Dir.Path("list.txt"), Bytes);
    F->Edit1->SetText(Dir.Path("list.txt")); // the automatic name is the input itself
    F->Button3->Click();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Unable to create " + Dir.Path("list.txt")});
    // The input keeps its bytes, so nothing was ever opened for writing over it.
    EXPECT_EQ(ReadFile(Dir.Path("list.txt")), Bytes);
}

TEST_F(Convert, OutputThatIsTheInputUnderAnotherSpellingIsRefused) {
    const std::string Bytes = WordBytes(DataWords(3));
    WriteFile(Dir.Path("rec.rmd"), Bytes);
    ASSERT_EQ(::symlink(Dir.Path("rec.rmd").c_str(), Dir.Path("link.txt").c_str()), 0);
    ASSERT_EQ(::link(Dir.Path("rec.rmd").c_str(), Dir.Path("hard.txt").c_str()), 0);
    F->CheckBox1->SetChecked(false);
    char Cwd[4096];
    ASSERT_NE(::getcwd(Cwd, sizeof Cwd), nullptr);
    // The working folder is changed so that the plain relative name "rec.rmd" also reaches the
    // input.
    ASSERT_EQ(::chdir(Dir.Path().c_str()), 0);
    // The input reached through a symbolic link, a hard link, a dot in the path and a relative
    // name. Each must be refused.
    for (const std::string& Output : {Dir.Path("link.txt"), Dir.Path("hard.txt"),
                                      Dir.Path("./rec.rmd"), std::string("rec.rmd")}) {
        Closer.Boxes.clear();
        F->Edit2->SetText(Output);
        F->Button3->Click();
        EXPECT_EQ(Texts(), std::vector<std::string>{"Unable to create " + Output});
        EXPECT_EQ(ReadFile(Dir.Path("rec.rmd")), Bytes);
    }
    // The working folder is process-wide, so it is restored for later tests.
    ASSERT_EQ(::chdir(Cwd), 0);
}

TEST_F(Convert, NamesWithSpacesQuotesAndOtherScripts) {
    for (const char* Name :
         {"with space.rmd", "quote\"d'.rmd", "mesure été 名前.rmd", "<b>x.rmd"}) {
        Closer.Boxes.clear();
        WriteFile(Dir.Path(Name), WordBytes(DataWords(2)));
        F->Edit1->SetText(Dir.Path(Name));
        F->Button3->Click();
        EXPECT_EQ(Texts(), std::vector<std::string>{Completed}) << Name;
        std::string Out = Dir.Path(Name);
        // The automatic output name swaps the trailing ".rmd" for ".txt".
        Out.replace(Out.size() - 4, 4, ".txt");
        EXPECT_EQ(ReadFile(Out), SampleLines(2)) << Name;
    }
    // A missing name is shown as it is, never read as markup.
    Closer.Boxes.clear();
    F->Edit1->SetText(Dir.Path("<b>gone.rmd"));
    F->Button3->Click();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Unable to open " + Dir.Path("<b>gone.rmd")});
}

TEST_F(Convert, ReadAndWriteErrorsDuringTheRun) {
    // Blocks of 4 words in, 8 bytes out: every failure lands mid-run.
    Input(DataWords(20));
    F->InputBlockWords = 4;
    F->OutputBlockSize = 8;
    struct {
        TCall Call;
        int Nth;
        std::size_t KeptBytes;
    } Cases[] = {
        {TCall::Read, 3, 24}, // 8 words read: 8 lines of 3 bytes, 3 blocks written
        {TCall::Write, 2, 8}, // block 2 fails: block 1 stays
        {TCall::Write, 1, 0},
    };
    for (const auto& C : Cases) {
        TFaultFileApi Api;
        TScopedFileApi Scope(Api);
        // The failure is persistent so that no retry gets past it. Writes fail with ENOSPC, as on
        // a full disk.
        Api.FailCall(C.Call, C.Nth, C.Call == TCall::Write ? ENOSPC : EIO, true);
        Closer.Boxes.clear();
        std::string StateAtMessage;
        Closer.OnBox = [&](const TBoxSeen&) { StateAtMessage = State(); };
        F->Button3->Click();
        EXPECT_EQ(Texts(), std::vector<std::string>{Problem});
        EXPECT_EQ(Closer.Boxes[0].Title, "Error");
        EXPECT_EQ(StateAtMessage, "vehdveve") << "restored before the message";
        EXPECT_EQ(Api.OpenDescriptors(), 0) << "both files closed";
        // Only a prefix of the full output survives. For example, a third read failing leaves the
        // 8 words already read, which make 24 bytes.
        EXPECT_EQ(Output(), SampleLines(20).substr(0, C.KeptBytes));
    }
}

TEST_F(Convert, FailingFirstReadIsAConversionProblem) {
    Input(DataWords(3));
    TFaultFileApi Api;
    TScopedFileApi Scope(Api);
    // The failure is persistent, so the read that the first word makes again fails too. A single
    // failure there can be recovered from (see Summarize).
    Api.FailCall(TCall::Read, 1, EIO, true);
    F->Button3->Click();
    EXPECT_EQ(Texts(), std::vector<std::string>{Problem});
    EXPECT_EQ(Api.OpenDescriptors(), 0);
    EXPECT_EQ(State(), "vehdveve");
}

TEST_F(Convert, CloseFailureAfterANormalEnd) {
    Input(DataWords(3));
    // The output closes first, before any message; the reader's close that fails is swallowed.
    for (int Nth : {1, 2}) {
        TFaultFileApi Api;
        TScopedFileApi Scope(Api);
        Api.FailCall(TCall::Close, Nth, EIO);
        Closer.Boxes.clear();
        F->Button3->Click();
        EXPECT_EQ(Texts(), std::vector<std::string>{Nth == 1 ? Problem : Completed}) << Nth;
        EXPECT_EQ(Api.OpenDescriptors(), 0);
    }
}

TEST_F(Convert, StopFromAProgressReportKeepsWhatWasWritten) {
    Input(DataWords(40000));
    // This action runs at the first progress report, which comes after the first block of 16384
    // words.
    AtNextEvent([&] {
        EXPECT_EQ(State(), "hdvevdvd");
        EXPECT_EQ(F->Gauge1->Progress(), 82);
        // A real mouse click through Qt, made while the run is in progress.
        QTest::mouseClick(Native(F->Button4), Qt::LeftButton);
    });
    std::string OutputDuring;
    Closer.OnBox = [&](const TBoxSeen&) { OutputDuring = Output(); };
    F->Button3->Click();
    ASSERT_EQ(Closer.Boxes.size(), 1u);
    EXPECT_EQ(Closer.Boxes[0].Text, Halted);
    EXPECT_EQ(OutputDuring, SampleLines(16384)) << "closed before the halted box";
    EXPECT_EQ(Closer.Boxes[0].Title, "Error");
    EXPECT_EQ(Closer.Boxes[0].Icon, QMessageBox::Critical);
    // The first block converted; the word that started the next pass was dropped.
    EXPECT_EQ(Output(), SampleLines(16384));
    // The stop flag stays set after the halted run.
    EXPECT_TRUE(F->FStopRequested);

    // The next run clears the flag before its loop and runs to the end.
    Closer.Boxes.clear();
    F->Button3->Click();
    EXPECT_EQ(Texts(), std::vector<std::string>{Completed});
    EXPECT_EQ(Output(), SampleLines(40000));
}

TEST_F(Convert, StopAtTheFinalReportStillHalts) {
    Input(DataWords(100));
    // 100 words fit in one block, so the first report is also the last. A stop there still ends
    // the run as halted, even though the output is whole.
    AtNextEvent([&] { F->Button4->Click(); });
    F->Button3->Click();
    EXPECT_EQ(Texts(), std::vector<std::string>{Halted});
    EXPECT_EQ(Output(), SampleLines(100));
}

TEST_F(Convert, OptionsChangedDuringARunAffectOnlyTheNextRun) {
    Input(DataWords(40000));
    // These changes arrive at the first report. Only Edit2, which follows Edit1, shows a change at
    // once.
    AtNextEvent([&] {
        F->ComboBox1->SetItemIndex(1);
        F->ComboBox2->SetItemIndex(2);
        F->ComboBox3->SetItemIndex(1);
        F->ComboBox4->SetItemIndex(0);
        F->Edit1->SetText(Dir.Path("other.rmd")); // the automatic name follows at once
    });
    F->Button3->Click();
    // The run keeps the format and separator it read at its start.
    EXPECT_EQ(Output(), SampleLines(40000));
    EXPECT_EQ(F->Edit2->Text(), Dir.Path("other.txt"));
    EXPECT_EQ(DecimalSeparator, '.');
}

TEST_F(Convert, TwoRunsGiveTheSameBytes) {
    // A scale record for channel A (type 11, K 1) comes before the first data word. An offset
    // record for channel B (type 3, value 0xFFFF, which is -1) comes before the second.
    Input({0x0000, 5, 11, 1, 0, 0x8181, 0x0000, 6, 3, 0, 0xFFFF, 0, 0x7F80});
    F->ComboBox1->SetItemIndex(1);
    F->ComboBox2->SetItemIndex(2);
    F->ComboBox3->SetItemIndex(1);
    F->ComboBox4->SetItemIndex(0);
    F->Button3->Click();
    const std::string First = Output();
    EXPECT_EQ(First, "0,031 1000\r\n0 128000\r\n");
    // A second run over the same input must give the same bytes, so no calibration carries over
    // from the first run.
    F->Button3->Click();
    EXPECT_EQ(Output(), First);
    EXPECT_EQ(DecimalSeparator, ',') << "the run's separator stays";
}

TEST_F(Convert, CloseDuringARunEndsItInOrder) {
    Input(DataWords(40000));
    TFaultFileApi Api;
    TScopedFileApi Scope(Api);
    // Closing the window at the first report ends the run after its first block.
    AtNextEvent([&] { Native(F.get())->close(); });
    F->Button3->Click();
    EXPECT_TRUE(Closer.Boxes.empty()) << "the halted message did not wait for the user";
    EXPECT_EQ(State(), "vehdveve");
    EXPECT_EQ(Api.OpenDescriptors(), 0);
    EXPECT_EQ(Output(), SampleLines(16384));
}

TEST_F(Convert, EveryFileCallFailingInTurn) {
    std::vector<std::uint16_t> Words = DataWords(40000);
    // An offset record for channel A (type 2, offset 100) inserted halfway, so record parsing is
    // also in the path of the failures.
    Words.insert(Words.begin() + 20000, {0x0000, 6, 2, 0, 100, 0});
    Input(Words);
    F->ComboBox1->SetItemIndex(1);
    F->OutputBlockSize = 4096;
    // A run without any faults gives the reference output.
    F->Button3->Click();
    const std::string Expected = Output();
    int Tried = 0;
    for (bool Persistent : {false, true}) {
        // Each data-moving call in turn is failed, first once and then persistently. The loop ends
        // at the first N where no call fails, which means N is past the run's last call.
        for (int N = 1;; ++N) {
            // Removing the output first lets FileExists tell whether this run created it.
            std::remove(Dir.Path("rec.txt").c_str());
            Closer.Boxes.clear();
            TFaultFileApi Api;
            TScopedFileApi Scope(Api);
            Api.FailCall(TCall::Any, N, EIO, Persistent);
            F->Button3->Click();
            // An ASSERT, so the first leak stops the test before more runs pile up on it.
            ASSERT_EQ(Api.OpenDescriptors(), 0) << "call " << N << " left a file open";
            const TFailureSummary S = Summarize(Api);
            const std::vector<std::string> Shown = Texts();
            if (!S.Fired) {
                EXPECT_EQ(Shown, std::vector<std::string>{Completed});
                EXPECT_EQ(Output(), Expected);
                break;
            }
            ++Tried;
            if (S.FirstFailed == TCall::OpenRead) {
                EXPECT_EQ(Shown, std::vector<std::string>{"Unable to open " + Dir.Path("rec.rmd")});
            } else if (S.FirstFailed == TCall::Create) {
                EXPECT_EQ(Shown,
                          std::vector<std::string>{"Unable to create " + Dir.Path("rec.txt")});
            } else if (S.Recoverable) {
                EXPECT_EQ(Shown, std::vector<std::string>{Completed}) << "call " << N;
                EXPECT_EQ(Output(), Expected) << "call " << N;
            } else {
                // Never a success first and the problem after it.
                EXPECT_EQ(Shown, std::vector<std::string>{Problem}) << "call " << N;
                EXPECT_EQ(State(), "vehdveve") << "call " << N;
            }
            if (FileExists(Dir.Path("rec.txt"))) {
                // The file holds exactly the bytes of the writes that succeeded, in order, and
                // nothing from a write that failed.
                EXPECT_EQ(Output(), Api.Written) << "call " << N;
            }
        }
    }
    // Makes sure the loop tried many failure points and did not stop after only a few.
    EXPECT_GT(Tried, 100);
    std::printf("%d injected failures tried through the window\n", Tried);
}

TEST(Gauge, Pixels) {
    TForm Parent;
    TGauge G(&Parent);
    // 244 by 17 with a one-pixel frame leaves inner columns 1..242 and rows 1..15.
    G.SetBounds({0, 0, 244, 17});
    Parent.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Native(&Parent)));
    const QRgb Black = qRgb(0, 0, 0), White = qRgb(255, 255, 255);
    for (int Percent : {0, 42, 100}) {
        G.SetProgress(Percent);
        const QImage I = Native(&G)->grab().toImage();
        // At 42%, 1 + 242 * 42 / 100 gives 1 + 101 = 102. At 0% the edge is 1, and at 100% it is
        // 243.
        const int Edge = 1 + 242 * Percent / 100; // first inner column past the bar
        for (int X : {0, 243})
            EXPECT_EQ(I.pixel(X, 8), Black) << "frame";
        for (int Y : {0, 16})
            EXPECT_EQ(I.pixel(120, Y), Black) << "frame";
        // Row 1 is above the text, so it shows only the bar: black up to Edge and white after it.
        for (int X = 1; X < 243; ++X)
            EXPECT_EQ(I.pixel(X, 1), X < Edge ? Black : White) << Percent << "% at " << X;
        // The text sits centred, in the colour opposite to what lies under it.
        int Inverse = 0;
        // The box around the centre counts light pixels on the bar and dark pixels off it, which
        // can only come from text drawn in the inverse colour.
        for (int Y = 2; Y < 15; ++Y)
            for (int X = 100; X < 144; ++X) {
                const bool OnBar = X < Edge;
                if (qGray(I.pixel(X, Y)) > 127 && OnBar) ++Inverse;
                if (qGray(I.pixel(X, Y)) < 128 && !OnBar) ++Inverse;
            }
        EXPECT_GT(Inverse, 10) << Percent << "%: no text drawn";
    }
    // Values outside 0..100 are clamped: 150 gives 100.
    G.SetProgress(150);
    EXPECT_EQ(G.Progress(), 100);
    const int Paints = G.PaintCount();
    G.SetProgress(100);
    EXPECT_EQ(G.PaintCount(), Paints) << "no redraw without a change";
    // -5 is clamped to 0, which is a change from 100, so a repaint follows.
    G.SetProgress(-5);
    EXPECT_EQ(G.Progress(), 0);
    EXPECT_GT(G.PaintCount(), Paints);
}

TEST_F(Convert, ADropDuringARunIsRefused) {
    Input(DataWords(40000));
    const std::string Before = F->Edit1->Text();
    bool Taken = true;
    // The drop arrives during the run's first report and must not be accepted.
    AtNextEvent([&] { Taken = DropOnWindow(*F, {100, 10}, {QUrl::fromLocalFile("/other.rmd")}); });
    F->Button3->Click();
    EXPECT_FALSE(Taken);
    EXPECT_EQ(F->Edit1->Text(), Before);
    EXPECT_EQ(Output(), SampleLines(40000));
    // The same drop is accepted once the run is over, and it replaces the input name.
    EXPECT_TRUE(DropOnWindow(*F, {100, 10}, {QUrl::fromLocalFile("/other.rmd")}))
        << "taken again once the run is over";
    EXPECT_EQ(F->Edit1->Text(), "/other.rmd");
}

// The application's own loop, as the program runs it: closing the main form must end it,
// also from inside a run's progress report, where a box is still shown afterwards.
class ApplicationLoop : public Convert {
protected:
    // Runs the loop with F as the main form; false when it had to be ended by the guard.
    bool RunUntilClosed() {
        // With F as the main form, closing it is what ends Application->Run.
        Application->MainForm = F.get();
        bool GuardFired = false;
        // The guard ends the loop with status 1 after ten seconds if closing the form never does.
        QTimer Guard;
        Guard.setSingleShot(true);
        QObject::connect(&Guard, &QTimer::timeout, [&] {
            GuardFired = true;
            QCoreApplication::exit(1);
        });
        Guard.start(10000);
        const int Status = Application->Run();
        Application->MainForm = nullptr;
        // True only when closing the form ended the loop, with status 0, and the guard never
        // fired.
        return !GuardFired && Status == 0;
    }
};

TEST_F(ApplicationLoop, CloseWhileIdleEndsIt) {
    AtNextEvent([&] { Native(F.get())->close(); });
    EXPECT_TRUE(RunUntilClosed());
    EXPECT_TRUE(Closer.Boxes.empty());
}

// The parameter is how many close requests reach the window during the run.
class CloseRequests : public ApplicationLoop, public ::testing::WithParamInterface<int> {};

TEST_P(CloseRequests, DuringARunEndTheLoopAfterTheRun) {
    Input(DataWords(100000));
    const int Requests = GetParam();
    // The outer action runs inside the application loop, so the run starts from there.
    AtNextEvent([&] {
        // The close requests arrive at the run's first progress report.
        for (int I = 0; I < Requests; ++I)
            AtNextEvent([&] { Native(F.get())->close(); });
        F->Button3->Click();
    });
    EXPECT_TRUE(RunUntilClosed());
    EXPECT_TRUE(Closer.Boxes.empty()) << "the halted message did not wait for the user";
    EXPECT_EQ(State(), "vehdveve");
    EXPECT_EQ(Output(), SampleLines(16384));
    // Destroying the window saves the settings, and the file must then name the input.
    F.reset();
    EXPECT_NE(ReadFile(SettingsFileName()).find(Dir.Path("rec.rmd")), std::string::npos)
        << "destroying the window saved the settings";
}

// Runs the test with one close request and with two.
INSTANTIATE_TEST_SUITE_P(OneOrTwo, CloseRequests, ::testing::Values(1, 2));
