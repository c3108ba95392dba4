/*
 * Checks the main window's fixed layout, tab order and first-start state, the behaviour of the
 * list, edit and check box wrappers, and how the output name, the Browse buttons and dropped files
 * fill the two edit boxes. Most tests start from NewWindow, which deletes the settings file first.
 * They drive controls through the wrapper setters and inspect the underlying Qt widgets through
 * Native. BrowseButtons replaces the file dialogs with a hook while it runs.
 */
#include "engine/filename.h"
#include "engine/numbertext.h"
#include "uitest.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// Collects a combo box's entries in order, so a list's whole contents compare as one value.
QStringList Items(const QComboBox* Box) {
    QStringList L;
    for (int I = 0; I < Box->count(); ++I)
        L << Box->itemText(I);
    return L;
}

} // namespace

TEST(Window, LayoutAsDesigned) {
    auto F = NewWindow();
    EXPECT_EQ(Native(F.get())->windowTitle(), "tracetext");
    EXPECT_EQ(Native(F.get())->size(), QSize(329, 162));
    // Equal minimum and maximum sizes keep the user from resizing the window.
    EXPECT_EQ(Native(F.get())->minimumSize(), Native(F.get())->maximumSize()) << "fixed size";
    EXPECT_FALSE(Native(F.get())->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Native(F.get())->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(Native(F.get())->windowFlags() & Qt::WindowCloseButtonHint);

    struct {
        QWidget* Control;
        QRect Bounds;
        QString Caption;
    } Controls[] = {
        {Native(F->Edit1), {48, 0, 241, 21}, ""},
        {Native(F->Button1), {289, 0, 40, 21}, "Browse"},
        {Native(F->Edit2), {56, 24, 233, 21}, ".txt"},
        {Native(F->Button2), {289, 24, 40, 21}, "Browse"},
        {Native(F->ComboBox1), {84, 78, 69, 21}, "Samples|mV"},
        {Native(F->ComboBox2), {48, 102, 105, 21}, "Channel A|Channel B|Both channels"},
        {Native(F->ComboBox3), {264, 102, 57, 21}, "TAB|Space"},
        {Native(F->ComboBox4), {264, 78, 57, 21}, ",|."},
        {Native(F->Button3), {0, 137, 75, 25}, "Convert !"},
        {Native(F->CheckBox1), {8, 48, 137, 17}, "Automatic output name"},
        {Native(F->Button4), {0, 137, 75, 25}, "Stop !"},
        {Native(F->Bevel1), {0, 69, 329, 2}, ""},
        {Native(F->Bevel2), {0, 130, 329, 2}, ""},
        {Native(F->Gauge1), {80, 141, 244, 17}, ""},
    };
    for (const auto& C : Controls) {
        EXPECT_EQ(C.Control->geometry(), C.Bounds) << C.Caption.toStdString();
        QString Caption;
        // Only edits, buttons and lists get a caption; any other control keeps an empty one, which
        // is why the bevels and the gauge expect "".
        if (auto* E = qobject_cast<QLineEdit*>(C.Control)) Caption = E->text();
        if (auto* B = qobject_cast<QAbstractButton*>(C.Control)) Caption = B->text();
        if (auto* L = qobject_cast<QComboBox*>(C.Control)) Caption = Items(L).join('|');
        EXPECT_EQ(Caption, C.Caption);
    }
    // Labels size themselves to their text and keep clear of the control beside them.
    struct {
        QLabel* Label;
        QPoint At;
        QString Caption;
        QWidget* Beside;
    } Labels[] = {
        {Native(F->Label1), {0, 4}, "Input file:", Native(F->Edit1)},
        {Native(F->Label2), {0, 28}, "Output file:", Native(F->Edit2)},
        {Native(F->Label3), {8, 81}, "Export data as:", Native(F->ComboBox1)},
        {Native(F->Label4), {174, 81}, "Decimal separator:", Native(F->ComboBox4)},
        {Native(F->Label5), {8, 105}, "Export:", Native(F->ComboBox2)},
        {Native(F->Label6), {174, 105}, "Channel separator", Native(F->ComboBox3)},
    };
    for (const auto& L : Labels) {
        EXPECT_EQ(L.Label->text(), L.Caption);
        EXPECT_EQ(L.Label->pos(), L.At);
        EXPECT_GE(L.Label->width(), L.Label->fontMetrics().horizontalAdvance(L.Caption));
        // Each label's right edge must stay left of its partner control's x, and its line height
        // must be at most 13 pixels.
        EXPECT_LT(L.Label->geometry().right(), L.Beside->x()) << L.Caption.toStdString();
        EXPECT_LE(L.Label->fontMetrics().height(), 13) << L.Caption.toStdString();
    }
    // Every caption keeps to its room.
    for (QAbstractButton* B : {static_cast<QAbstractButton*>(Native(F->Button1)),
                               static_cast<QAbstractButton*>(Native(F->Button3)),
                               static_cast<QAbstractButton*>(Native(F->CheckBox1))})
        EXPECT_LE(B->fontMetrics().horizontalAdvance(B->text()), B->width() - 4)
            << B->text().toStdString();
    // Button4 has the same bounds as Button3, so only one of them can show at a time; at rest
    // Convert is visible and Stop is hidden, though enabled.
    EXPECT_TRUE(Native(F->Button3)->isVisible());
    EXPECT_FALSE(Native(F->Button4)->isVisible());
    EXPECT_TRUE(Native(F->Button4)->isEnabled());
    EXPECT_EQ(F->Gauge1->Progress(), 0);
    EXPECT_FALSE(Native(F->Button3)->isDefault() || Native(F->Button3)->autoDefault());
}

TEST(Window, TabOrder) {
    auto F = NewWindow();
    F->CheckBox1->SetChecked(false); // Edit2 enabled, so every control takes the focus
    Native(F->Button4)->show();
    QWidget* Expected[] = {Native(F->Edit1),     Native(F->Button1),   Native(F->Edit2),
                           Native(F->Button2),   Native(F->ComboBox1), Native(F->ComboBox2),
                           Native(F->ComboBox3), Native(F->ComboBox4), Native(F->Button3),
                           Native(F->CheckBox1), Native(F->Button4)};
    // Walks the focus chain from Edit1, skipping widgets that refuse focus or are disabled, so the
    // eleven expected controls must follow one another with no other focusable widget between
    // them.
    QWidget* W = Native(F->Edit1);
    for (QWidget* Next : Expected) {
        EXPECT_EQ(W, Next) << Next->metaObject()->className();
        W = W->nextInFocusChain();
        while (W->focusPolicy() == Qt::NoFocus || !W->isEnabled())
            W = W->nextInFocusChain();
    }
}

TEST(Window, FirstStartDefaults) {
    auto F = NewWindow();
    EXPECT_EQ(F->Edit1->Text(), "");
    EXPECT_EQ(F->Edit2->Text(), ".txt");
    EXPECT_FALSE(Native(F->Edit2)->isEnabled());
    EXPECT_TRUE(F->CheckBox1->Checked());
    EXPECT_EQ(F->ComboBox1->ItemIndex(), 1);
    EXPECT_EQ(F->ComboBox2->ItemIndex(), 2);
    EXPECT_EQ(F->ComboBox3->ItemIndex(), 0);
    // This test has no fixture, so the expected index follows whatever DecimalSeparator holds now:
    // 0 for a comma, 1 otherwise.
    EXPECT_EQ(F->ComboBox4->ItemIndex(), DecimalSeparator == ',' ? 0 : 1);
}

TEST(Controls, ListIsReadAndSetByItemIndex) {
    TForm Parent;
    TComboBox Box(&Parent, {"a", "b", "c"});
    QComboBox* Q = Native(&Box);
    EXPECT_EQ(Box.ItemIndex(), -1);
    EXPECT_FALSE(Q->isEditable());
    EXPECT_EQ(Q->maxVisibleItems(), 8);
    int Changes = 0;
    QObject::connect(Q, &QComboBox::currentIndexChanged, [&] { ++Changes; });
    // Indexes out of range, above the last item or below -1, read back as -1 with an empty current
    // text, the same as -1 itself.
    for (auto [Set, Read] : {std::pair{1, 1}, {3, -1}, {2, 2}, {-2, -1}, {0, 0}, {-1, -1}}) {
        Box.SetItemIndex(Set);
        EXPECT_EQ(Box.ItemIndex(), Read) << Set;
        EXPECT_EQ(Q->currentText(), Read < 0 ? "" : Q->itemText(Read));
    }
    EXPECT_EQ(Items(Q), QStringList({"a", "b", "c"})) << "unsorted, nothing added";
}

TEST(Controls, EditRunsItsChangeHandlerOnRealChangesOnly) {
    TForm Parent;
    TEdit Edit(&Parent);
    int Changes = 0;
    Edit.OnChange = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &Edit);
        ++Changes;
    };
    // Setting the text the edit already has runs no handler, so the second "abc" leaves the count
    // at 1.
    Edit.SetText("abc");
    Edit.SetText("abc");
    EXPECT_EQ(Changes, 1);
    Edit.SetText("");
    EXPECT_EQ(Changes, 2);
    QTest::keyClicks(Native(&Edit), "xyz");
    EXPECT_EQ(Changes, 5) << "typing runs it on every keystroke";
    EXPECT_EQ(Edit.Text(), "xyz");
    // Non-ASCII text comes back unchanged through Text.
    Edit.SetText("é/ü");
    EXPECT_EQ(Edit.Text(), "é/ü");
}

TEST(Controls, CheckBoxRunsItsClickHandlerOnEveryChangeOfState) {
    TForm Parent;
    TCheckBox Box(&Parent, "x");
    int Clicks = 0;
    Box.OnClick = [&](TObject*) { ++Clicks; };
    // Setting the state the box already has runs no handler; only the change to true counts.
    Box.SetChecked(false);
    EXPECT_EQ(Clicks, 0);
    Box.SetChecked(true);
    Box.SetChecked(true);
    EXPECT_EQ(Clicks, 1);
    // The parent is shown first so the widget can take a real mouse click. The point x = 6 at half
    // height aims at the indicator, and the click toggles the box back to unchecked.
    Parent.Show();
    QTest::mouseClick(Native(&Box), Qt::LeftButton, {}, QPoint(6, Native(&Box)->height() / 2));
    EXPECT_EQ(Clicks, 2);
    EXPECT_FALSE(Box.Checked());
}

TEST(Window, AutomaticOutputNameFollowsTheInput) {
    auto F = NewWindow();
    // Only the extension of the last path part is replaced: a dot in a folder name is ignored,
    // backslashes count as separators too, a trailing dot still gets ".txt", an empty input gives
    // just ".txt", and a ".txt" input maps to itself.
    struct {
        const char* Input;
        const char* Output;
    } Cases[] = {
        {"C:\\data\\rec.rmd", "C:\\data\\rec.txt"},
        {"C:\\data\\rec", "C:\\data\\rec.txt"},
        {"C:\\my.dir\\rec", "C:\\my.dir\\rec.txt"},
        {"a.b.c", "a.b.txt"},
        {"rec.", "rec.txt"},
        {"", ".txt"},
        {"C:\\data\\list.txt", "C:\\data\\list.txt"},
        {"/data/my.dir/rec", "/data/my.dir/rec.txt"},
        {"/mesures/été.rmd", "/mesures/été.txt"},
    };
    for (const auto& C : Cases) {
        F->Edit1->SetText(C.Input);
        EXPECT_EQ(F->Edit2->Text(), C.Output) << C.Input;
    }
    // Keystroke by keystroke.
    F->Edit1->SetText("");
    // The output is recomputed after each keystroke: "r", "r." and "r.d" all give "r.txt".
    QTest::keyClicks(Native(F->Edit1), "r.d");
    EXPECT_EQ(F->Edit2->Text(), "r.txt");
}

TEST(Window, CheckBoxSwitchesTheAutomaticName) {
    auto F = NewWindow();
    F->Edit1->SetText("/data/rec.rmd");
    // While the box is unchecked, Edit2 is editable and input changes leave it alone; checking the
    // box again recomputes it from the current input at once.
    F->CheckBox1->SetChecked(false);
    EXPECT_TRUE(Native(F->Edit2)->isEnabled());
    EXPECT_EQ(F->Edit2->Text(), "/data/rec.txt") << "unchecking keeps the text";
    F->Edit2->SetText("/elsewhere/out.csv");
    F->Edit1->SetText("/data/other.rmd");
    EXPECT_EQ(F->Edit2->Text(), "/elsewhere/out.csv");
    F->CheckBox1->SetChecked(true);
    EXPECT_FALSE(Native(F->Edit2)->isEnabled());
    EXPECT_EQ(F->Edit2->Text(), "/data/other.txt") << "checking replaces it at once";
}

TEST(Window, BrowseButtons) {
    auto F = NewWindow();
    std::vector<std::string> Offered; // the name each dialog opened with
    std::string Answer;
    // Stands in for showing a dialog: it records the name the dialog opens with, answers cancel
    // when Answer is empty, and otherwise returns Answer as the chosen name.
    TFileDialog::ExecuteHook = [&](TFileDialog& D) {
        Offered.push_back(D.FileName);
        if (Answer.empty()) return false;
        D.FileName = Answer;
        return true;
    };
    // For the input, choosing "/data/rec" adds ".rmd" because it has no extension, while
    // "/data/rec." keeps its trailing dot. For the output, "/out/a" gets ".txt" but "/out/b.csv"
    // stays as it is, and a cancel changes nothing. Browsing for an output name works even while
    // the box is checked.
    struct {
        TButton* Button;
        const char* Chosen; // empty: cancel
        const char* Edit1;
        const char* Edit2;
    } Steps[] = {
        {F->Button1, "", "", ".txt"},
        {F->Button1, "/data/rec", "/data/rec.rmd", "/data/rec.txt"},
        {F->Button1, "/data/rec.", "/data/rec.", "/data/rec.txt"},
        {F->Button1, "/data/my.dir/rec", "/data/my.dir/rec.rmd", "/data/my.dir/rec.txt"},
        {F->Button2, "/out/a", "/data/my.dir/rec.rmd", "/out/a.txt"},
        {F->Button2, "/out/b.csv", "/data/my.dir/rec.rmd", "/out/b.csv"},
        {F->Button2, "", "/data/my.dir/rec.rmd", "/out/b.csv"},
    };
    // The recorded names show that each dialog reopens with its raw chosen name, "/data/rec"
    // rather than "/data/rec.rmd", and that the output dialog first opens empty even though Edit2
    // already held a name.
    for (const auto& S : Steps) {
        Answer = S.Chosen;
        S.Button->Click();
        EXPECT_EQ(F->Edit1->Text(), S.Edit1) << S.Chosen;
        EXPECT_EQ(F->Edit2->Text(), S.Edit2) << S.Chosen;
    }
    // Each dialog opens with the name last chosen in it.
    EXPECT_EQ(Offered, (std::vector<std::string>{"", "", "/data/rec", "/data/rec.", "", "/out/a",
                                                 "/out/b.csv"}));
    // With the box checked, the next keystroke in Edit1 replaces the browsed output name.
    QTest::keyClicks(Native(F->Edit1), "x");
    // Edit1 is now "/data/my.dir/rec.rmdx", whose extension ".rmdx" is replaced, giving the input
    // path back with ".txt".
    EXPECT_EQ(F->Edit2->Text(), "/data/my.dir/rec.txt");
    // Cleared before the test ends, since the hook captures this test's locals by reference.
    TFileDialog::ExecuteHook = nullptr;
    EXPECT_EQ(F->OpenDialog1->FilterName(), "Korrin Roll mode data");
    EXPECT_EQ(F->OpenDialog1->FilterPattern(), "*.rmd");
    EXPECT_EQ(F->SaveDialog1->FilterName(), "Text file");
    EXPECT_EQ(F->SaveDialog1->FilterPattern(), "*.txt");
}

TEST(Window, SettingTheSameInputRunsNoChange) {
    auto F = NewWindow();
    F->Edit1->SetText("/data/rec.rmd");
    F->CheckBox1->SetChecked(false);
    F->Edit2->SetText("/mine.txt");
    // Signals are blocked so the box becomes checked without its click handler updating Edit2.
    // After that, only an Edit1 change could overwrite "/mine.txt", and setting the same input
    // must not count as one.
    Native(F->CheckBox1)->blockSignals(true);
    Native(F->CheckBox1)
        ->setChecked(true); // checked without its handler: only Edit1Change would update
    Native(F->CheckBox1)->blockSignals(false);
    F->Edit1->SetText("/data/rec.rmd");
    EXPECT_EQ(F->Edit2->Text(), "/mine.txt");
}

TEST(Window, DroppedFilesGoToTheInputBox) {
    const QUrl Remote("https://example.org/rec.rmd");
    const QUrl A = QUrl::fromLocalFile("/data/my.dir/first.rmd");
    const QUrl B = QUrl::fromLocalFile("/data/second.rmd");
    // The points aim at the input box, the output box, a label, a list and the gauge. Wherever a
    // drop lands, the first local file among the URLs goes to the input box, while a drop with no
    // local file is refused and "/kept.rmd" stays.
    struct {
        const char* What;
        QPoint Where;
        QList<QUrl> Urls;
        bool Taken;
        std::string Input;
    } Cases[] = {
        {"one file on the input box", {100, 10}, {A}, true, "/data/my.dir/first.rmd"},
        {"one file on the output box", {100, 34}, {B}, true, "/data/second.rmd"},
        {"one file on a label", {20, 110}, {B}, true, "/data/second.rmd"},
        {"one file on a list", {300, 110}, {B}, true, "/data/second.rmd"},
        {"several files: the first local one",
         {200, 150},
         {Remote, A, B},
         true,
         "/data/my.dir/first.rmd"},
        {"nothing local", {100, 10}, {Remote}, false, "/kept.rmd"},
        {"no files at all", {100, 10}, {}, false, "/kept.rmd"},
    };
    for (const auto& C : Cases) {
        // Each case gets a fresh first-start window with the box checked, so the output follows
        // whatever input the drop leaves.
        auto F = NewWindow();
        F->Edit1->SetText("/kept.rmd");
        EXPECT_EQ(DropOnWindow(*F, C.Where, C.Urls), C.Taken) << C.What;
        EXPECT_EQ(F->Edit1->Text(), C.Input) << C.What;
        // The automatic output name follows, as for a typed name.
        EXPECT_EQ(F->Edit2->Text(), ChangeFileExtension(C.Input, ".txt")) << C.What;
    }
}
