/*
 * Checks how the main window loads its seven settings from a REGEDIT4-style store file when it
 * opens, and writes them back when it is destroyed. PrepareStore builds the file text from a
 * TValues, Open constructs a window, which loads the file, and Shown flattens the window's state
 * into one comparable string. The Settings fixture empties the store's folder and pins the
 * DecimalSeparator global to '.' before each test, then restores it afterwards, so expected list
 * indexes do not depend on the machine's locale.
 */
#include "engine/numbertext.h"
#include "settings/filestore.h"
#include "settings/storeplace.h"
#include "support/testsupport.h"
#include "uitest.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace tracetext;
using namespace tracetext::test;

namespace {

const std::string Header = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Vestrel\\tracetext]\n";

// Each member is the right-hand side of one value line, exactly as it is written to the file, so a
// case can swap in a wrong type or a raw hex form, or use an empty string to drop the line.
struct TValues {
    std::string DecimalSeparator = "dword:00000001", ChannelSeparator = "dword:00000001",
                DataFormat = "dword:00000000", ExportSource = "dword:00000001",
                InputFile = "\"/data/rec.rmd\"", OutputFile = "\"/out/mine.csv\"",
                Automatic = "dword:00000000";
};

// A store holding the values; an empty one is left out.
void PrepareStore(const TValues& V) {
    std::string Text = Header;
    auto Add = [&](const char* Name, const std::string& Data) {
        if (!Data.empty()) Text += std::string("\"") + Name + "\"=" + Data + "\n";
    };
    Add("DecimalSeparator", V.DecimalSeparator);
    Add("ChannelSeparator", V.ChannelSeparator);
    Add("DataFormat", V.DataFormat);
    Add("ExportSource", V.ExportSource);
    Add("InputFile", V.InputFile);
    Add("OutputFile", V.OutputFile);
    Add("AutomaticOutputName", V.Automatic);
    // SetUp removes the whole folder, so it has to exist again before writing.
    std::filesystem::create_directories(std::filesystem::path(SettingsFileName()).parent_path());
    WriteFile(SettingsFileName(), Text);
}

// Edit1 | Edit2 | Edit2 enabled | check box | the four lists (data, source, channel, decimal).
std::string Shown(const TMainForm& F) {
    // Example: the first-start defaults give "|.txt|off|x|1201", meaning an empty input, a ".txt"
    // output, Edit2 disabled, the box checked and list indexes 1, 2, 0 and 1; an index of -1
    // lengthens the tail, as in "-1201".
    return F.Edit1->Text() + "|" + F.Edit2->Text() + "|" +
           (Native(F.Edit2)->isEnabled() ? "on" : "off") + "|" +
           (F.CheckBox1->Checked() ? "x" : "-") + "|" + std::to_string(F.ComboBox1->ItemIndex()) +
           std::to_string(F.ComboBox2->ItemIndex()) + std::to_string(F.ComboBox3->ItemIndex()) +
           std::to_string(F.ComboBox4->ItemIndex());
}

std::unique_ptr<TMainForm> Open() {
    return std::make_unique<TMainForm>();
}

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        // Removing the folder, not just the file, makes each test a first start, and '.' puts the
        // default decimal list at index 1.
        std::filesystem::remove_all(std::filesystem::path(SettingsFileName()).parent_path());
        DecimalSeparator = '.';
    }
    void TearDown() override { DecimalSeparator = FSaved; }
    // Initialised when the fixture is constructed, before SetUp overwrites the global, so TearDown
    // puts back the value the test started with.
    char FSaved = DecimalSeparator;
};

} // namespace

TEST_F(Settings, LoadingCases) {
    const std::string Defaults = "|.txt|off|x|1201";
    auto With = [](auto Change) {
        TValues V;
        Change(V);
        return V;
    };
    // A wrongly typed or too short value, or a missing AutomaticOutputName, rejects the whole
    // store and leaves the defaults, while a missing InputFile only empties the input; a
    // DataFormat of 7 leaves its list with no selection (-1), and a nonzero flag, 1 or 2 alike,
    // checks the box and derives the output from the input.
    struct {
        const char* What;
        std::optional<TValues> Store;
        std::string Window;
    } Cases[] = {
        {"no store", std::nullopt, Defaults},
        {"automatic name 0", TValues{}, "/data/rec.rmd|/out/mine.csv|on|-|0111"},
        {"automatic name 1", With([](TValues& V) { V.Automatic = "dword:00000001"; }),
         "/data/rec.rmd|/data/rec.txt|off|x|0111"},
        {"automatic name 2", With([](TValues& V) { V.Automatic = "dword:00000002"; }),
         "/data/rec.rmd|/data/rec.txt|off|x|0111"},
        {"data format 7", With([](TValues& V) { V.DataFormat = "dword:00000007"; }),
         "/data/rec.rmd|/out/mine.csv|on|-|-1111"},
        {"input missing", With([](TValues& V) {
             V.InputFile = "";
             V.Automatic = "dword:00000001";
         }),
         "|.txt|off|x|0111"},
        {"input as a dword", With([](TValues& V) { V.InputFile = "dword:00000001"; }), Defaults},
        {"data format as a text", With([](TValues& V) { V.DataFormat = "\"1\""; }), Defaults},
        {"only the flag missing", With([](TValues& V) { V.Automatic = ""; }), Defaults},
        {"expand string", With([](TValues& V) { V.InputFile = "hex(2):25,48,25,00"; }),
         "%H%|/out/mine.csv|on|-|0111"},
        {"empty texts", With([](TValues& V) {
             // A quoted empty string and an empty binary value both load as empty texts.
             V.InputFile = "\"\"";
             V.OutputFile = "hex:";
         }),
         "||on|-|0111"},
        {"a short dword", With([](TValues& V) { V.ChannelSeparator = "hex(4):01,00"; }), Defaults},
    };
    for (const auto& C : Cases) {
        // The previous case's window saved when it was reset, so the file is deleted here for the
        // "no store" case and the others to start from their own store.
        std::filesystem::remove(SettingsFileName());
        if (C.Store) PrepareStore(*C.Store);
        const std::string Before = C.Store ? ReadFile(SettingsFileName()) : "";
        auto F = Open();
        EXPECT_EQ(Shown(*F), C.Window) << C.What;
        EXPECT_EQ(FileExists(SettingsFileName()), C.Store.has_value()) << "loading creates nothing";
        if (C.Store) {
            EXPECT_EQ(ReadFile(SettingsFileName()), Before) << "loading changes nothing";
        }
        F.reset(); // saves
    }
}

TEST_F(Settings, DefaultDecimalSeparatorFollowsTheLocale) {
    // Any separator other than a comma selects the point entry, index 1. The file is removed on
    // each pass because the temporary window saves when it is destroyed at the end of the
    // statement.
    for (auto [Separator, Index] : {std::pair{',', 0}, {'.', 1}, {'\'', 1}}) {
        DecimalSeparator = Separator;
        std::filesystem::remove(SettingsFileName());
        EXPECT_EQ(Open()->ComboBox4->ItemIndex(), Index) << Separator;
    }
}

TEST_F(Settings, SavingWritesAllSevenValues) {
    {
        auto F = Open();
        // An index of -1 is written as dword:ffffffff, its 32-bit two's complement, and reloads as
        // no selection.
        F->ComboBox1->SetItemIndex(-1);
        F->Edit1->SetText("/data/ré c.rmd");
    }
    // The values follow the header in a fixed order, the non-ASCII input is written unescaped, and
    // the output name is the derived one because the box is checked by default.
    EXPECT_EQ(ReadFile(SettingsFileName()), Header + "\"DecimalSeparator\"=dword:00000001\n"
                                                     "\"ChannelSeparator\"=dword:00000000\n"
                                                     "\"DataFormat\"=dword:ffffffff\n"
                                                     "\"ExportSource\"=dword:00000002\n"
                                                     "\"InputFile\"=\"/data/ré c.rmd\"\n"
                                                     "\"OutputFile\"=\"/data/ré c.txt\"\n"
                                                     "\"AutomaticOutputName\"=dword:00000001\n");
    // The next start shows them; a list stored without a selection stays so.
    EXPECT_EQ(Shown(*Open()), "/data/ré c.rmd|/data/ré c.txt|off|x|-1201");
}

TEST_F(Settings, SavingKeepsOtherValuesAndStoresTextsPlain) {
    TValues V;
    // An expand-string input is rewritten on save as a plain quoted string with its text
    // unchanged, while unknown values, comment lines and other sections survive verbatim.
    V.InputFile = "hex(2):25,48,25,00";
    PrepareStore(V);
    std::string Text = ReadFile(SettingsFileName());
    Text += "\"Extra\"=hex:01,02\n; kept\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"A\"=\"b\"\n";
    WriteFile(SettingsFileName(), Text);
    Open().reset();
    const std::string After = ReadFile(SettingsFileName());
    EXPECT_NE(After.find("\"InputFile\"=\"%H%\"\n"), std::string::npos) << After;
    EXPECT_NE(After.find("\"Extra\"=hex:01,02\n; kept\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n"
                         "\"A\"=\"b\"\n"),
              std::string::npos)
        << After;
}

TEST_F(Settings, AStoreThatCannotBeWrittenShowsNothingAndLosesNothing) {
    // The store's folder is taken by a file: neither loading nor saving can work.
    const auto Folder = std::filesystem::path(SettingsFileName()).parent_path();
    std::filesystem::create_directories(Folder.parent_path());
    WriteFile(Folder.string(), "not a folder");
    // Any message box would be recorded here, so an empty Boxes shows that the failure stays
    // silent.
    TModalCloser Closer;
    auto F = Open();
    EXPECT_EQ(Shown(*F), "|.txt|off|x|1201");
    F.reset();
    EXPECT_TRUE(Closer.Boxes.empty());
    EXPECT_EQ(ReadFile(Folder.string()), "not a folder");
    // Removing the blocking file lets later windows create the folder and save there again.
    std::filesystem::remove(Folder);
}
