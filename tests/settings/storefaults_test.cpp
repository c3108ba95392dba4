// Every file call of a save and of a load failed in turn, with the outcome each must have.
#include "settings/regfile.h"
#include "settings/storefiles.h"
#include "support/testsupport.h"

#include <cerrno>
#include <map>
#include <sys/stat.h>
#include <utility>

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

enum class TStoreCall {
    ReadWhole,
    Exists,
    CanReadWrite,
    CanWriteFolder,
    IsFolder,
    MakeFolder,
    ModeOf,
    ReadLink,
    List,
    IsPlainFile,
    Remove,
    OpenFolder,
    Lock,
    CreateTemporary,
    SetMode,
    Write,
    Sync,
    Close,
    Rename
};

// The system's files, with the Nth call of any kind failing with EIO, and a log of every call.
class TFaultStoreFiles : public TPosixStoreFiles {
public:
    int FailAt = 0;
    std::vector<TStoreCall> Log;

    std::optional<std::string> ReadWhole(const std::string& N) override {
        return Fails(TStoreCall::ReadWhole) ? std::nullopt : TPosixStoreFiles::ReadWhole(N);
    }
    bool Exists(const std::string& N) override {
        return !Fails(TStoreCall::Exists) && TPosixStoreFiles::Exists(N);
    }
    bool CanReadWrite(const std::string& N) override {
        return !Fails(TStoreCall::CanReadWrite) && TPosixStoreFiles::CanReadWrite(N);
    }
    bool CanWriteFolder(const std::string& N) override {
        return !Fails(TStoreCall::CanWriteFolder) && TPosixStoreFiles::CanWriteFolder(N);
    }
    bool IsFolder(const std::string& N) override {
        return !Fails(TStoreCall::IsFolder) && TPosixStoreFiles::IsFolder(N);
    }
    int MakeFolder(const std::string& N) override {
        return Fails(TStoreCall::MakeFolder) ? -1 : TPosixStoreFiles::MakeFolder(N);
    }
    int ModeOf(const std::string& N) override {
        return Fails(TStoreCall::ModeOf) ? -1 : TPosixStoreFiles::ModeOf(N);
    }
    std::optional<std::string> ReadLink(const std::string& N) override {
        return Fails(TStoreCall::ReadLink) ? std::nullopt : TPosixStoreFiles::ReadLink(N);
    }
    std::vector<std::string> List(const std::string& N) override {
        return Fails(TStoreCall::List) ? std::vector<std::string>{} : TPosixStoreFiles::List(N);
    }
    bool IsPlainFile(const std::string& N) override {
        return !Fails(TStoreCall::IsPlainFile) && TPosixStoreFiles::IsPlainFile(N);
    }
    int Remove(const std::string& N) override {
        return Fails(TStoreCall::Remove) ? -1 : TPosixStoreFiles::Remove(N);
    }
    int OpenFolder(const std::string& N) override {
        return Fails(TStoreCall::OpenFolder) ? -1 : TPosixStoreFiles::OpenFolder(N);
    }
    int Lock(int Fd, bool Alone, bool Wait) override {
        return Fails(TStoreCall::Lock) ? -1 : TPosixStoreFiles::Lock(Fd, Alone, Wait);
    }
    int CreateTemporary(std::string& T) override {
        return Fails(TStoreCall::CreateTemporary) ? -1 : TPosixStoreFiles::CreateTemporary(T);
    }
    int SetMode(int Fd, int Mode) override {
        return Fails(TStoreCall::SetMode) ? -1 : TPosixStoreFiles::SetMode(Fd, Mode);
    }
    long long Write(int Fd, const void* B, std::size_t C) override {
        return Fails(TStoreCall::Write) ? -1 : TPosixStoreFiles::Write(Fd, B, C);
    }
    int Sync(int Fd) override { return Fails(TStoreCall::Sync) ? -1 : TPosixStoreFiles::Sync(Fd); }
    int Close(int Fd) override {
        // A failed close still releases the descriptor, as on Linux.
        if (Fails(TStoreCall::Close)) {
            TPosixStoreFiles::Close(Fd);
            return -1;
        }
        return TPosixStoreFiles::Close(Fd);
    }
    int Rename(const std::string& F, const std::string& T) override {
        return Fails(TStoreCall::Rename) ? -1 : TPosixStoreFiles::Rename(F, T);
    }

private:
    bool Fails(TStoreCall Kind) {
        Log.push_back(Kind);
        if (static_cast<int>(Log.size()) != FailAt) return false;
        errno = EIO;
        return true;
    }
};

class TScopedStoreFiles {
public:
    explicit TScopedStoreFiles(TStoreFiles& Files) : FOld(SetStoreFiles(&Files)) {}
    ~TScopedStoreFiles() { SetStoreFiles(FOld); }
    TScopedStoreFiles(const TScopedStoreFiles&) = delete;
    TScopedStoreFiles& operator=(const TScopedStoreFiles&) = delete;

private:
    TStoreFiles* FOld;
};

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

int ModeOf(const std::string& Name) {
    struct stat St;
    return ::stat(Name.c_str(), &St) == 0 ? static_cast<int>(St.st_mode & 07777) : -1;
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
    TFaultStoreFiles Clean;
    {
        const TScopedStoreFiles Installed(Clean);
        ASSERT_TRUE(Save(Name, 2));
    }
    // Whether a save that meets a failure of that call, at that occurrence, still saves, and
    // says so; a save that does not save says that it failed and leaves the old values.
    const std::map<std::pair<TStoreCall, int>, bool> Saves = {
        {{TStoreCall::ReadLink, 1}, true},        // taken for no link
        {{TStoreCall::IsFolder, 1}, true},        // the folder is made, or found, again
        {{TStoreCall::Exists, 1}, true},          // the save reads the file again at its end
        {{TStoreCall::CanReadWrite, 1}, false},   // the store is not opened
        {{TStoreCall::ReadWhole, 1}, false},      // nor when it cannot be read
        {{TStoreCall::CanWriteFolder, 1}, false}, // nor when no new file can be made beside it
        {{TStoreCall::ReadWhole, 2}, true},       // the writes go onto what was read at the open
        {{TStoreCall::ReadLink, 2}, true},
        {{TStoreCall::OpenFolder, 1}, true}, // saved without the folder's lock
        {{TStoreCall::Lock, 1}, true},       // saved beside other saves, without cleaning
        {{TStoreCall::List, 1}, true},       // no leftovers removed
        {{TStoreCall::CreateTemporary, 1}, false},
        {{TStoreCall::ModeOf, 1}, true},  // saved, the owner's alone
        {{TStoreCall::SetMode, 1}, true}, // saved, the owner's alone
        {{TStoreCall::Write, 1}, false},
        {{TStoreCall::Sync, 1}, false}, // never renamed into place unsynced
        {{TStoreCall::Close, 1}, false},
        {{TStoreCall::Rename, 1}, false},
        {{TStoreCall::Sync, 2}, true},  // the folder's sync comes after the rename
        {{TStoreCall::Close, 2}, true}, // the folder's
    };
    std::map<TStoreCall, int> Seen;
    for (std::size_t N = 1; N <= Clean.Log.size(); ++N) {
        const TStoreCall Kind = Clean.Log[N - 1];
        const auto Case = std::make_pair(Kind, ++Seen[Kind]);
        const auto Expected = Saves.find(Case);
        ASSERT_NE(Expected, Saves.end()) << "call #" << N << " has no outcome in the table";
        Reset();
        TFaultStoreFiles Faults;
        Faults.FailAt = static_cast<int>(N);
        bool Reported;
        {
            const TScopedStoreFiles Installed(Faults);
            Reported = Save(Name, 2);
        }
        EXPECT_EQ(Reported, Expected->second) << "call #" << N;
        EXPECT_EQ(Load(Name), Expected->second ? "2 in 2" : "1 in 1") << "call #" << N;
        EXPECT_NE(ReadFile(Name).find("\"Keep\"=\"me\""), std::string::npos) << "call #" << N;
        if (Kind != TStoreCall::ModeOf && Kind != TStoreCall::SetMode) {
            EXPECT_EQ(ModeOf(Name), 0640) << "the store keeps its mode: call #" << N;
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
    TFaultStoreFiles Clean;
    {
        const TScopedStoreFiles Installed(Clean);
        ASSERT_EQ(Load(Name), "1 in 1");
    }
    ASSERT_EQ(Clean.Log,
              (std::vector<TStoreCall>{TStoreCall::CanReadWrite, TStoreCall::ReadWhole}));
    for (std::size_t N = 1; N <= Clean.Log.size(); ++N) {
        TFaultStoreFiles Faults;
        Faults.FailAt = static_cast<int>(N);
        const TScopedStoreFiles Installed(Faults);
        // Nothing half-read: the window then shows its defaults. As root too.
        EXPECT_EQ(Load(Name), "none") << "call #" << N;
    }
}

TEST(StoreFaults, ASaveKeepsTheModeOfTheStore) {
    TTempDir Dir;
    const std::string Name = Dir.Path("tracetext.reg");
    ASSERT_TRUE(Save(Name, 1));
    EXPECT_EQ(ModeOf(Name), 0600) << "a new store is the owner's alone";
    for (int Mode : {0640, 0604, 0666}) {
        ::chmod(Name.c_str(), static_cast<mode_t>(Mode));
        ASSERT_TRUE(Save(Name, 2));
        EXPECT_EQ(ModeOf(Name), Mode);
    }
}
