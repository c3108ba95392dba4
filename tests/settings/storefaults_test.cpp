// Every file call of a save and of a load failed in turn, with the outcome each must have.
#include "settings/filestore.h"
#include "support/testsupport.h"

#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <utility>

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// The kinds of the calls, in order.
std::vector<TCall> Kinds(const TFaultFileApi& Api) {
    std::vector<TCall> K;
    for (const auto& L : Api.Log)
        K.push_back(L.Kind);
    return K;
}

const std::string Key = "\\SOFTWARE\\Vestrel\\tracetext";

// A save as the window makes one; true when the store reported no failure.
bool Save(const std::string& Name, int N) {
    TRegFileRegistry R(Name);
    if (!R.OpenKey(Key, true)) return false;
    R.WriteInteger("DataFormat", N);
    R.WriteString("InputFile", "in " + std::to_string(N));
    try {
        R.CloseKey();
    } catch (const ERegistryException&) {
        return false;
    }
    return true;
}

// The two values as stored, or "none" when they cannot be loaded.
std::string Load(const std::string& Name) {
    TRegFileRegistry R(Name);
    if (!R.OpenKeyReadOnly(Key)) return "none";
    const std::string Values =
        std::to_string(R.ReadInteger("DataFormat")) + " " + R.ReadString("InputFile");
    R.CloseKey();
    return Values;
}

} // namespace

TEST(StoreFaults, EveryCallOfASaveFailingInTurnHasItsOneOutcome) {
    TTempDir Dir;
    const std::string Name = Dir.Path("tracetext.reg");
    const std::string Other = "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n\"Keep\"=\"me\"\r\n\r\n";
    ASSERT_TRUE(Save(Name, 1));
    const std::string Old = ReadFile(Name);
    auto Reset = [&] {
        WriteFile(Name, Old + Other);
        ::chmod(Name.c_str(), 0640);
    };
    Reset();
    TFaultFileApi Clean;
    {
        const TScopedFileApi Installed(Clean);
        ASSERT_TRUE(Save(Name, 2));
    }
    // Whether a save that meets a failure of that call, at that occurrence, still saves, and
    // says so; a save that does not save says that it failed and leaves the old values.
    const std::map<std::pair<TCall, int>, bool> Saves = {
        {{TCall::LinkTarget, 1}, true},      // taken for no link
        {{TCall::IsFolder, 1}, true},        // the folder is made, or found, again
        {{TCall::Key, 1}, true},             // the save reads the file again at its end
        {{TCall::CanReadWrite, 1}, false},   // the store is not opened
        {{TCall::ReadWhole, 1}, false},      // nor when it cannot be read
        {{TCall::CanWriteFolder, 1}, false}, // nor when no new file can be made beside it
        {{TCall::ReadWhole, 2}, true},       // the writes go onto what was read at the open
        {{TCall::LinkTarget, 2}, true},
        {{TCall::OpenFolder, 1}, true},    // saved without the folder's lock
        {{TCall::Lock, 1}, true},          // saved beside other saves, without cleaning
        {{TCall::FolderEntries, 1}, true}, // no leftovers removed
        {{TCall::Create, 1}, false},
        {{TCall::ModeOf, 1}, true},  // saved, the owner's alone
        {{TCall::SetMode, 1}, true}, // saved, the owner's alone
        {{TCall::Write, 1}, false},
        {{TCall::Sync, 1}, false}, // never renamed into place unsynced
        {{TCall::Close, 1}, false},
        {{TCall::Rename, 1}, false},
        {{TCall::Sync, 2}, true},  // the folder's sync comes after the rename
        {{TCall::Close, 2}, true}, // the folder's
    };
    std::map<TCall, int> Seen;
    for (std::size_t N = 1; N <= Clean.Log.size(); ++N) {
        const TCall Kind = Clean.Log[N - 1].Kind;
        const auto Case = std::make_pair(Kind, ++Seen[Kind]);
        const auto Expected = Saves.find(Case);
        ASSERT_NE(Expected, Saves.end()) << "call #" << N << " has no outcome in the table";
        Reset();
        TFaultFileApi Faults;
        Faults.FailCall(TCall::Every, static_cast<int>(N));
        bool Reported;
        {
            const TScopedFileApi Installed(Faults);
            Reported = Save(Name, 2);
        }
        EXPECT_EQ(Reported, Expected->second) << "call #" << N;
        EXPECT_EQ(Load(Name), Expected->second ? "2 in 2" : "1 in 1") << "call #" << N;
        EXPECT_NE(ReadFile(Name).find("\"Keep\"=\"me\""), std::string::npos) << "call #" << N;
        if (Kind != TCall::ModeOf && Kind != TCall::SetMode) {
            EXPECT_EQ(FileMode(Name), 0640) << "the store keeps its mode: call #" << N;
        }
        EXPECT_EQ(Entries(Dir.Path()), std::vector<std::string>{"tracetext.reg"})
            << "no temporary left: call #" << N;
    }
    EXPECT_EQ(Seen.size(), 16u) << "every kind of call a save makes";
}

TEST(StoreFaults, EveryCallOfALoadFailingInTurnGivesNothing) {
    TTempDir Dir;
    const std::string Name = Dir.Path("tracetext.reg");
    ASSERT_TRUE(Save(Name, 1));
    TFaultFileApi Clean;
    {
        const TScopedFileApi Installed(Clean);
        ASSERT_EQ(Load(Name), "1 in 1");
    }
    ASSERT_EQ(Kinds(Clean), (std::vector<TCall>{TCall::CanReadWrite, TCall::ReadWhole}));
    for (std::size_t N = 1; N <= Clean.Log.size(); ++N) {
        TFaultFileApi Faults;
        Faults.FailCall(TCall::Every, static_cast<int>(N));
        const TScopedFileApi Installed(Faults);
        // Nothing half-read: the window then shows its defaults. As root too.
        EXPECT_EQ(Load(Name), "none") << "call #" << N;
    }
}

TEST(StoreFaults, ASaveKeepsTheModeOfTheStore) {
    TTempDir Dir;
    const std::string Name = Dir.Path("tracetext.reg");
    ASSERT_TRUE(Save(Name, 1));
    EXPECT_EQ(FileMode(Name), 0600) << "a new store is the owner's alone";
    for (int Mode : {0640, 0604, 0666}) {
        ::chmod(Name.c_str(), static_cast<mode_t>(Mode));
        ASSERT_TRUE(Save(Name, 2));
        EXPECT_EQ(FileMode(Name), Mode);
    }
}
