// The index cache on the Win32 file layer: a file's state to the 100 ns, entries written beside
// their name and renamed over the old one, found again and renewed, and an entry another program
// holds open, which costs only speed.
#include "files/fileapi.h"
#include "library/indexcache.h"
#include "library/recording.h"
#include "support/testsupport.h"
#include "textcode/utf16.h"

#include <windows.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

constexpr long long Ticks1970 = 116444736000000000LL; // 100 ns units from 1601 to 1970

long long NowTicks() {
    FILETIME Now;
    ::GetSystemTimeAsFileTime(&Now);
    return static_cast<long long>((static_cast<unsigned long long>(Now.dwHighDateTime) << 32) |
                                  Now.dwLowDateTime);
}

// Sets the time the file was last written, in 100 ns units since 1601.
void SetWritten(const std::string& Name, long long Ticks) {
    const HANDLE H = ::CreateFileW(Wide(Name).c_str(), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(H, INVALID_HANDLE_VALUE) << Name;
    FILETIME T;
    T.dwLowDateTime = static_cast<DWORD>(Ticks & 0xFFFFFFFF);
    T.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(Ticks) >> 32);
    EXPECT_TRUE(::SetFileTime(H, nullptr, nullptr, &T));
    ::CloseHandle(H);
}

TFileState StateOf(const std::string& Name) {
    TFileState State;
    EXPECT_TRUE(SystemFileApi().FileState(Name, State)) << Name;
    return State;
}

struct WinCache : testing::Test {
    TTempDir Dir;
    // Not ASCII, and not made yet: every folder of it is made on the first write.
    TCachePlace Place{Dir.Path("d\xC3\xA9j\xC3\xA0") + "\\index\\cache", DefaultCacheLimit};
    std::string Rec = Dir.Path("rec.rmd");
    void PlaceRecording(const std::string& Bytes) {
        WriteFile(Rec, Bytes);
        SetWritten(Rec, NowTicks() - 3600LL * 10000000);
    }
    std::string Entry() { return EntryName(Place.Folder, SystemFileApi().Key(Rec)); }
};

} // namespace

TEST(WinFileState, TheStateOfAFileAndOfItsOpenDescriptorAgree) {
    TTempDir Dir;
    TSystemFileApi Api;
    const std::string Name = Dir.Path("\xC3\xA9t\xC3\xA9.rmd");
    WriteFile(Name, "abcde");
    // 2001-09-09 01:46:40 UTC and 1234567 hundreds of nanoseconds.
    SetWritten(Name, Ticks1970 + 1000000000LL * 10000000 + 1234567);
    TFileState State;
    ASSERT_TRUE(Api.FileState(Name, State));
    EXPECT_EQ(State.Key, Api.Key(Name));
    EXPECT_EQ(State.Size, 5);
    EXPECT_EQ(State.Modified, 1000000000LL * 1000000000 + 123456700);
    EXPECT_TRUE(State.Plain);
    const int Fd = Api.OpenRead(Name);
    ASSERT_GE(Fd, 0);
    TFileState Open;
    ASSERT_TRUE(Api.FileStateOf(Fd, Open));
    EXPECT_EQ(Open, State);
    EXPECT_EQ(Api.Close(Fd), 0);
    // Touched: written now, as far as its time says.
    ASSERT_EQ(Api.Touch(Name), 0);
    ASSERT_TRUE(Api.FileState(Name, State));
    EXPECT_GT(State.Modified, (NowTicks() - Ticks1970 - 600LL * 10000000) * 100);
    EXPECT_EQ(ReadFile(Name), "abcde");

    ASSERT_TRUE(Api.FileState(Dir.Path(""), State));
    EXPECT_FALSE(State.Plain);
    EXPECT_FALSE(Api.FileState(Dir.Path("missing"), State));
    EXPECT_NE(Api.Touch(Dir.Path("missing")), 0);
    EXPECT_FALSE(Api.FileStateOf(12345, State));

    EXPECT_EQ(Api.MakeFolder(Dir.Path("made")), 0);
    EXPECT_TRUE(Api.IsFolder(Dir.Path("made")));
    EXPECT_EQ(Api.MakeFolder(Dir.Path("made")), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_NE(UserCacheFolder(), "");
    EXPECT_TRUE(Api.IsFolder(UserCacheFolder()));
}

TEST_F(WinCache, AnEntryIsFoundRenewedAndReplacedAndOneHeldOpenCostsOnlySpeed) {
    PlaceRecording(MixedRecording(600 * 1024));
    std::uint64_t Samples = 0;
    {
        const TRecording R(Rec, {}, &Place);
        Samples = R.Samples();
    }
    ASSERT_TRUE(FileExists(Entry()));
    const TFileState Written = StateOf(Entry());
    SetWritten(Entry(), NowTicks() - 600LL * 10000000);
    const long long Aged = StateOf(Entry()).Modified;
    {
        // Taken from the entry, which is the same file, and renewed.
        const TRecording R(Rec, {}, &Place);
        EXPECT_EQ(R.Samples(), Samples);
        EXPECT_EQ(StateOf(Entry()).Key, Written.Key);
        EXPECT_GT(StateOf(Entry()).Modified, Aged);
    }
    // Grown: a new entry renamed over the old one.
    PlaceRecording(MixedRecording(600 * 1024) + Recording(1000));
    {
        const TRecording R(Rec, {}, &Place);
        EXPECT_EQ(R.Samples(), Samples + 1000);
    }
    const TFileState Replaced = StateOf(Entry());
    EXPECT_NE(Replaced.Key, Written.Key);
    // Held open by another reader, the entry cannot be replaced: the open goes on all the same.
    PlaceRecording(MixedRecording(600 * 1024) + Recording(2000));
    const int Held = SystemFileApi().OpenRead(Entry());
    ASSERT_GE(Held, 0);
    {
        const TRecording R(Rec, {}, &Place);
        EXPECT_EQ(R.Samples(), Samples + 2000);
    }
    EXPECT_EQ(SystemFileApi().Close(Held), 0);
    EXPECT_EQ(StateOf(Entry()).Key, Replaced.Key);
    EXPECT_EQ(Entries(Place.Folder), std::vector<std::string>{BaseOf(Entry())}) << "no temporary";
    {
        const TRecording R(Rec, {}, &Place);
        EXPECT_EQ(R.Samples(), Samples + 2000);
    }
    EXPECT_NE(StateOf(Entry()).Key, Replaced.Key);
}
