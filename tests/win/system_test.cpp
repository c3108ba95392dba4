// The Win32 file layer, the command line's wildcards and the registry store, on the system itself.
#include "cli/wildcards.h"
#include "files/fileapi.h"
#include "settings/winregistry.h"
#include "support/testsupport.h"
#include "textcode/utf16.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// A folder whose name is not ASCII, so that every name crosses the UTF-16 boundary.
struct FileLayer : testing::Test {
    // Builds a path inside the folder that SetUp creates, whose name is not ASCII. An empty Base
    // gives the folder with a trailing backslash, which the wildcard test uses as a prefix.
    std::string Name(const std::string& Base) const {
        return Dir.Path("d\xC3\xA9j\xC3\xA0") + "\\" + Base;
    }
    void SetUp() override {
        // A failed assertion here stops the test before its body runs, and every Name() path
        // depends on this folder existing.
        ASSERT_TRUE(::CreateDirectoryW(Wide(Dir.Path("d\xC3\xA9j\xC3\xA0")).c_str(), nullptr));
    }
    TTempDir Dir;
    TSystemFileApi Api;
};

// Returns the raw attribute bits. For a missing name the failure value has every bit set, so the
// tests establish that a file exists before testing its hidden flag.
DWORD Attributes(const std::string& Name) {
    return ::GetFileAttributesW(Wide(Name).c_str());
}

} // namespace

TEST_F(FileLayer, NamesInAnyScriptRoundTrip) {
    const std::string File = Name("\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.rmd"); // 日本-😀.rmd
    // The name holds a character outside the Basic Multilingual Plane, so Create, Exists, OpenRead
    // and Remove must all carry a surrogate pair through the conversion in the same way.
    const int Out = Api.Create(File);
    ASSERT_GE(Out, 0);
    ASSERT_EQ(Api.Write(Out, "abcd", 4), 4);
    ASSERT_EQ(Api.Close(Out), 0);
    EXPECT_TRUE(Api.Exists(File));
    EXPECT_TRUE(Api.IsPlainFile(File));
    const int In = Api.OpenRead(File);
    ASSERT_GE(In, 0);
    EXPECT_EQ(Api.Size(In), 4);
    char Buffer[8];
    // Asks for 8 bytes but gets the file's 4, and the position follows the read to 4.
    EXPECT_EQ(Api.Read(In, Buffer, 8), 4);
    EXPECT_EQ(Api.Position(In), 4);
    EXPECT_EQ(Api.Close(In), 0);
    EXPECT_EQ(Api.Remove(File), 0);
    EXPECT_FALSE(Api.Exists(File));
}

TEST_F(FileLayer, AWriteAtAnOffsetLeavesThePositionWhereItWas) {
    const std::string File = Name("header.txt");
    const int Out = Api.Create(File);
    ASSERT_GE(Out, 0);
    ASSERT_EQ(Api.Write(Out, "abcdef", 6), 6);
    // WriteAt is positional: "abcdef" becomes "aXYdef" while the position stays at 6, so the next
    // Write appends and gives "aXYdefgh".
    EXPECT_EQ(Api.WriteAt(Out, 1, "XY", 2), 2);
    EXPECT_EQ(Api.Position(Out), 6);
    ASSERT_EQ(Api.Write(Out, "gh", 2), 2);
    // A zero-length positional write returns 0 and changes nothing.
    EXPECT_EQ(Api.WriteAt(Out, 0, "", 0), 0);
    EXPECT_EQ(Api.Close(Out), 0);
    EXPECT_EQ(ReadFile(File), "aXYdefgh");
}

TEST_F(FileLayer, TheInputIsSharedForReadingAndWriting) {
    const std::string File = Name("growing.rmd");
    // The recorder still has it open for writing.
    HANDLE Recorder =
        ::CreateFileW(Wide(File).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(Recorder, INVALID_HANDLE_VALUE);
    // Succeeds only if OpenRead lets others keep write access. Refusing it would be a sharing
    // violation against the recorder's handle.
    const int In = Api.OpenRead(File);
    // On failure, errno is printed to show the cause.
    ASSERT_GE(In, 0) << errno;
    // And can go on opening it for writing while the converter reads.
    HANDLE Second =
        ::CreateFileW(Wide(File).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    // A new writer can open the file only because the converter's own handle grants write sharing
    // as well.
    EXPECT_NE(Second, INVALID_HANDLE_VALUE);
    ::CloseHandle(Second);
    ::CloseHandle(Recorder);
    EXPECT_EQ(Api.Close(In), 0);
}

TEST_F(FileLayer, OneFileHoweverSpelt) {
    const std::string File = Name("Rec.rmd");
    WriteFile(File, "");
    const int Out = Api.Create(File);
    ASSERT_GE(Out, 0);
    std::string Forward = File;
    for (char& C : Forward)
        if (C == '\\') C = '/';
    std::string Upper = File;
    // Replaces the last seven characters, "Rec.rmd", with an upper-case spelling of the same name.
    Upper.replace(Upper.size() - 7, 7, "REC.RMD");
    for (const std::string& Spelling :
         {File, Forward, Upper, Name("..\\d\xC3\xA9j\xC3\xA0\\rec.rmd")}) {
        EXPECT_TRUE(Api.SameFile(Out, Spelling)) << Spelling;
        // For every spelling, the key of the name equals the key of the open descriptor.
        EXPECT_EQ(Api.Key(Spelling), Api.KeyOf(Out)) << Spelling;
        EXPECT_EQ(Api.PlaceKey(Spelling), Api.PlaceKey(File)) << Spelling;
    }
    EXPECT_FALSE(Api.SameFile(Out, Name("other.rmd")));
    // A file that does not exist has no key: the result is the empty string.
    EXPECT_EQ(Api.Key(Name("other.rmd")), "");
    EXPECT_EQ(Api.Close(Out), 0);
}

TEST_F(FileLayer, OnePlaceKeyForEverySpellingOfAMissingName) {
    // Not there yet: only its folder and its last component say where it would be.
    const std::string Missing = Name("\xC3\xA9t\xC3\xA9-Out.txt"); // été-Out.txt
    ASSERT_FALSE(Api.Exists(Missing));
    std::string Forward = Missing;
    for (char& C : Forward)
        if (C == '\\') C = '/';
    // PlaceKey works without the file existing, as long as its folder does. Case and separators
    // are ignored, but the last component and the folder are not.
    const std::string Key = Api.PlaceKey(Missing);
    ASSERT_NE(Key, "");
    for (const std::string& Spelling :
         {Forward, Name("\xC3\x89T\xC3\x89-OUT.TXT"), Name("\xC3\xA9t\xC3\xA9-out.txt"),
          Name("..\\d\xC3\xA9j\xC3\xA0\\\xC3\x89t\xC3\xA9-oUT.txt")})
        EXPECT_EQ(Api.PlaceKey(Spelling), Key) << Spelling;
    EXPECT_NE(Api.PlaceKey(Name("\xC3\xA9t\xC3\xA9-Out.txt.bak")), Key);
    EXPECT_NE(Api.PlaceKey(Dir.Path("\xC3\xA9t\xC3\xA9-Out.txt")), Key) << "another folder";
    // With the folder missing there is nothing to identify, so the key is empty.
    EXPECT_EQ(Api.PlaceKey(Name("no-such-folder\\out.txt")), "");
}

TEST_F(FileLayer, LinkTargetIsEmptyForWhatIsNoLink) {
    const std::string File = Name("plain.rmd");
    WriteFile(File, "x");
    for (const std::string& NoLink :
         {File, Name("missing.rmd"), Dir.Path("d\xC3\xA9j\xC3\xA0"), Name("no\\such\\x")})
        EXPECT_EQ(Api.LinkTarget(NoLink), "") << NoLink;
}

TEST_F(FileLayer, LinkTargetOfASymbolicLinkIsWhatItNames) {
    const std::string Target = Name("target.rmd");
    const std::string Link = Name("link.rmd");
    WriteFile(Target, "x");
    // Windows without the privilege refuses; Wine answers yes and makes nothing.
    if (!::CreateSymbolicLinkW(Wide(Link).c_str(), Wide(Target).c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
        !Api.Exists(Link))
        GTEST_SKIP() << "this system makes no symbolic links";
    // Compared through Key, because the target may come back spelt differently from Target.
    EXPECT_EQ(Api.Key(Api.LinkTarget(Link)), Api.Key(Target));
    EXPECT_EQ(Api.LinkTarget(Target), "");
}

TEST_F(FileLayer, FolderEntriesListsEveryNameOnce) {
    const std::string Folder = Dir.Path("d\xC3\xA9j\xC3\xA0");
    // Starts non-empty to show that FolderEntries clears the vector rather than appending to it.
    std::vector<std::string> Names{"left over"};
    ASSERT_TRUE(Api.FolderEntries(Folder, Names));
    EXPECT_TRUE(Names.empty()) << "an empty folder: nothing, and what was there before is gone";
    const std::vector<std::string> Made = {".hidden.txt", "Rec.rmd",
                                           "\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.txt"};
    for (const std::string& Entry : Made)
        WriteFile(Name(Entry), "");
    ::SetFileAttributesW(Wide(Name(".hidden.txt")).c_str(), FILE_ATTRIBUTE_HIDDEN);
    ASSERT_TRUE(::CreateDirectoryW(Wide(Name("sub")).c_str(), nullptr));
    // A trailing backslash or slash names the same folder.
    for (const std::string& Spelling : {Folder, Folder + "\\", Folder + "/"}) {
        ASSERT_TRUE(Api.FolderEntries(Spelling, Names)) << Spelling;
        // Both lists are sorted before comparing, so the order the system lists entries in does
        // not matter.
        std::sort(Names.begin(), Names.end());
        std::vector<std::string> Expected = Made;
        Expected.push_back("sub");
        std::sort(Expected.begin(), Expected.end());
        EXPECT_EQ(Names, Expected) << Spelling;
    }
    for (const std::string& NoFolder : {Name("missing"), Name("Rec.rmd")})
        EXPECT_FALSE(Api.FolderEntries(NoFolder, Names)) << NoFolder;
}

TEST_F(FileLayer, WildcardsExpandAsTheRuntimeExpandsThem) {
    for (const char* Made : {"b.rmd", "A.rmd", "c.RMD", "\xC3\xA9t\xC3\xA9.rmd", "notes.txt"})
        WriteFile(Name(Made), "");
    ASSERT_TRUE(::CreateDirectoryW(Wide(Name("sub")).c_str(), nullptr));
    WriteFile(Name("sub\\x.rmd"), "");
    // The folder path with its trailing backslash, as the prefix of every pattern.
    const std::string F = Name("");
    const std::string Ete = F + "\xC3\xA9t\xC3\xA9.rmd";
    const struct {
        std::vector<std::string> Arguments, Expanded;
    } Rows[] = {
        // By name without regard to case, after the folder as written.
        {{F + "*.rmd"}, {F + "A.rmd", F + "b.rmd", F + "c.RMD", Ete}},
        {{"-q", F + "?.rmd", "-j", "2"}, {"-q", F + "A.rmd", F + "b.rmd", F + "c.RMD", "-j", "2"}},
        {{F + "sub/*"}, {F + "sub/x.rmd"}},
        {{F + "s*"}, {F + "sub"}},
        {{"--", F + "n*"}, {"--", F + "notes.txt"}},
        // No match, or a wildcard in the folder: the argument as it was.
        {{F + "nothing*.rmd"}, {F + "nothing*.rmd"}},
        {{F + "s?b\\x.rmd"}, {F + "s?b\\x.rmd"}},
        {{F + "b.rmd", "plain"}, {F + "b.rmd", "plain"}},
        {{"/?"}, {"--help"}},
        {{"-q", "/?", "x.rmd"}, {"-q", "--help", "x.rmd"}},
        {{"/h"}, {"--help"}},
        {{"/HELP"}, {"--help"}},
        {{"/Help", "--", "/h"}, {"--help", "--", "/h"}},
    };
    for (const auto& Row : Rows) {
        std::vector<std::wstring> In;
        for (const std::string& A : Row.Arguments)
            In.push_back(Wide(A));
        std::vector<std::string> Out;
        for (const std::wstring& A : ExpandArguments(In))
            Out.push_back(Narrow(A));
        // A failure reports the row's first argument to identify the row.
        EXPECT_EQ(Out, Row.Expanded) << Row.Arguments[0];
    }
}

TEST_F(FileLayer, TemporariesAreHiddenBesideTheirFileUntilRenamed) {
    const std::string Final = Name("out.txt");
    const std::string Temp = Name(".out.txt.tracetext-1-abcdef");
    // The temporary is made beside its final file. The final name is passed along with it, and the
    // call marks the temporary hidden.
    const int Fd = Api.CreateTemporary(Final, Temp, 0666);
    ASSERT_GE(Fd, 0);
    EXPECT_TRUE(Attributes(Temp) & FILE_ATTRIBUTE_HIDDEN);
    ASSERT_EQ(Api.Write(Fd, "x", 1), 1);
    ASSERT_EQ(Api.Close(Fd), 0);
    ASSERT_EQ(Api.Rename(Temp, Final), 0);
    EXPECT_FALSE(Api.Exists(Temp));
    // The rename leaves the final file visible, even though it was created hidden.
    EXPECT_FALSE(Attributes(Final) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(ReadFile(Final), "x");
    // A rename replaces what stands under the name.
    const int Again = Api.CreateTemporary(Final, Temp, 0666);
    ASSERT_GE(Again, 0);
    ASSERT_EQ(Api.Close(Again), 0);
    ASSERT_EQ(Api.Rename(Temp, Final), 0);
    // The second rename replaces the one-byte file with the empty one.
    EXPECT_EQ(ReadFile(Final), "");
}

TEST_F(FileLayer, ATemporaryIsMadeNewAndNeverReplacesAFile) {
    const std::string Temp = Name(".out.txt.tracetext-1-abcdef");
    WriteFile(Temp, "another's");
    errno = 0;
    // The temporary must be new: an existing file under that name makes the call fail with EEXIST,
    // and its content is left alone.
    EXPECT_EQ(Api.CreateTemporary(Name("out.txt"), Temp, 0666), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFile(Temp), "another's");
}

TEST_F(FileLayer, AnOpenTemporaryCanBeDeletedAndIsGoneOnceClosed) {
    // As the interrupt handler does while a writer still holds it.
    const std::string Temp = Name(".out.txt.tracetext-1-abcdef");
    const int Fd = Api.CreateTemporary(Name("out.txt"), Temp, 0666);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(Api.Write(Fd, "data", 4), 4);
    // Deleting a file that is still open succeeds only if its handle was opened with delete
    // sharing.
    EXPECT_TRUE(::DeleteFileW(Wide(Temp).c_str())) << ::GetLastError();
    EXPECT_EQ(Api.Write(Fd, "more", 4), 4) << "the writer is not disturbed";
    EXPECT_EQ(Api.Close(Fd), 0);
    EXPECT_FALSE(Api.Exists(Temp));
    // Once the last handle is closed, the pending delete completes and the folder is empty.
    EXPECT_EQ(Entries(Dir.Path("d\xC3\xA9j\xC3\xA0")), std::vector<std::string>{});
}

TEST_F(FileLayer, FailuresGiveTheErrnoOfTheirCause) {
    const std::string ReadOnly = Name("locked.txt");
    WriteFile(ReadOnly, "keep");
    ASSERT_TRUE(::SetFileAttributesW(Wide(ReadOnly).c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string Temp = Name(".x.tracetext-1-abcdef");
    char Byte;
    const std::string Folder = Dir.Path("d\xC3\xA9j\xC3\xA0");
    struct {
        const char* What;
        // A std::function returning long long holds calls that return int and calls that return
        // long long alike, so each can be compared with -1.
        std::function<long long()> Call;
        int Errno;
    } Cases[] = {
        {"open a missing file", [&] { return Api.OpenRead(Name("missing.rmd")); }, ENOENT},
        {"create in a missing folder", [&] { return Api.Create(Name("no\\such\\out.txt")); },
         ENOENT},
        {"a temporary for a folder", [&] { return Api.CreateTemporary(Folder, Temp, 0666); },
         EISDIR},
        {"a temporary for a read-only file",
         [&] { return Api.CreateTemporary(ReadOnly, Temp, 0666); }, EACCES},
        {"remove a missing file", [&] { return Api.Remove(Name("missing.rmd")); }, ENOENT},
        {"read a descriptor never opened", [&] { return Api.Read(99, &Byte, 1); }, EBADF},
    };
    for (const auto& C : Cases) {
        // Reset before each call, so a value left over from an earlier case cannot pass the check.
        errno = 0;
        EXPECT_EQ(C.Call(), -1) << C.What;
        EXPECT_EQ(errno, C.Errno) << C.What;
    }
    // The refused temporary did not touch the read-only file it was meant to replace.
    EXPECT_EQ(ReadFile(ReadOnly), "keep");
    ::SetFileAttributesW(Wide(ReadOnly).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FileLayer, AWriteToAPipeNobodyReadsIsAClosedPipe) {
    HANDLE Reader, Writer;
    // The read end is closed at once, so the pipe has nobody reading it.
    ASSERT_TRUE(::CreatePipe(&Reader, &Writer, nullptr, 0));
    ::CloseHandle(Reader);
    const HANDLE Out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, Writer);
    errno = 0;
    const long long Result = Api.Write(StandardOutput, "lines", 5);
    // Captured straight after the write, before the restoring calls run.
    const int Error = errno;
    ::SetStdHandle(STD_OUTPUT_HANDLE, Out);
    ::CloseHandle(Writer);
    EXPECT_EQ(Result, -1);
    // A broken pipe is reported as EPIPE, not as a generic failure.
    EXPECT_EQ(Error, EPIPE);
}

namespace {

// A key of the tests' own, so that they never touch the program's.
const char* const TestKey = "\\SOFTWARE\\Vestrel\\tracetext-tests";
// Relative to HKEY_CURRENT_USER and without the leading backslash that TestKey passes to
// TWinRegistry.
const wchar_t* const TestKeyW = L"SOFTWARE\\Vestrel\\tracetext-tests";

struct Registry : testing::Test {
    // The whole tree is deleted before and after each test, so every test starts with no key and
    // leaves none behind.
    void SetUp() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, TestKeyW); }
    void TearDown() override { ::RegDeleteTreeW(HKEY_CURRENT_USER, TestKeyW); }
    // Stores a value of any type and size, as another program could.
    static void Raw(const wchar_t* Name, DWORD Type, const void* Data, DWORD Size) {
        HKEY Key;
        // A fatal assertion in this static helper returns only from the helper, and the test goes
        // on.
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, TestKeyW, 0, nullptr, 0, KEY_WRITE, nullptr,
                                    &Key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(Key, Name, 0, Type, static_cast<const BYTE*>(Data), Size),
                  ERROR_SUCCESS);
        ::RegCloseKey(Key);
    }
    static bool KeyExists() {
        HKEY Key;
        // Opened for reading only, so checking for the key never creates it.
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, TestKeyW, 0, KEY_READ, &Key) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(Key);
        return true;
    }
};

} // namespace

TEST_F(Registry, WritesAndReadsBack) {
    {
        TWinRegistry R;
        // Opening read-only fails while the key is missing.
        EXPECT_FALSE(R.OpenKeyReadOnly(TestKey));
        EXPECT_FALSE(KeyExists()) << "reading never creates the key";
        // With its second argument true, OpenKey creates the missing key.
        ASSERT_TRUE(R.OpenKey(TestKey, true));
        R.WriteInteger("Index", -1);
        R.WriteBool("Flag", true);
        R.WriteString("Name", "C:\\mesures\\\xC3\xA9t\xC3\xA9-\xE6\x97\xA5.rmd");
        R.WriteString("Empty", "");
        R.CloseKey();
    }
    // A fresh instance reads back what the closed one wrote.
    TWinRegistry R;
    ASSERT_TRUE(R.OpenKeyReadOnly(TestKey));
    EXPECT_EQ(R.ReadInteger("Index"), -1);
    EXPECT_TRUE(R.ReadBool("Flag"));
    EXPECT_EQ(R.ReadString("Name"), "C:\\mesures\\\xC3\xA9t\xC3\xA9-\xE6\x97\xA5.rmd");
    EXPECT_EQ(R.ReadString("Empty"), "");
    EXPECT_EQ(R.ReadString("Missing"), "");
    // A missing string reads as empty, but a missing integer throws.
    EXPECT_THROW(R.ReadInteger("Missing"), ERegistryException);
    R.CloseKey();
    // Texts are UTF-16 with their closing NUL; an empty one is that NUL alone.
    HKEY Key;
    ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, TestKeyW, 0, KEY_READ, &Key), ERROR_SUCCESS);
    DWORD Type = 0, Size = 0;
    ::RegQueryValueExW(Key, L"Empty", nullptr, &Type, nullptr, &Size);
    EXPECT_EQ(Type, static_cast<DWORD>(REG_SZ));
    // Two bytes: the NUL character alone, one UTF-16 unit.
    EXPECT_EQ(Size, 2u);
    ::RegQueryValueExW(Key, L"Index", nullptr, &Type, nullptr, &Size);
    EXPECT_EQ(Type, static_cast<DWORD>(REG_DWORD));
    // Four bytes of REG_DWORD, so -1 is stored as a 32-bit value.
    EXPECT_EQ(Size, 4u);
    ::RegCloseKey(Key);
}

TEST_F(Registry, ValuesOfAnotherTypeOrSize) {
    const DWORD Seven = 7;
    const unsigned long long Wide64 = 7;
    const BYTE Short[2] = {7, 0};
    const wchar_t Digit[] = L"7";
    const wchar_t Expand[] = L"%TEMP%\\rec.rmd";
    // Six UTF-16 units, both NULs counted, so the stored data holds characters after the first
    // NUL.
    const wchar_t Cut[] = L"ab\0cd";
    Raw(L"Dword", REG_DWORD, &Seven, 4);
    Raw(L"Qword", REG_QWORD, &Wide64, 8);
    Raw(L"Short", REG_BINARY, Short, 2);
    Raw(L"ShortDword", REG_DWORD, Short, 2);
    Raw(L"Digit", REG_SZ, Digit, sizeof Digit);
    Raw(L"Expand", REG_EXPAND_SZ, Expand, sizeof Expand);
    Raw(L"Cut", REG_SZ, Cut, sizeof Cut);
    Raw(L"NoData", REG_BINARY, nullptr, 0);
    Raw(L"Binary", REG_BINARY, Short, 2);
    TWinRegistry R;
    ASSERT_TRUE(R.OpenKeyReadOnly(TestKey));
    EXPECT_EQ(R.ReadInteger("Dword"), 7);
    // ReadInteger accepts only a REG_DWORD of 4 bytes. A QWORD, two bytes of any type, and a text
    // of digits all throw.
    for (const char* Name : {"Qword", "Short", "ShortDword", "Digit", "Expand"})
        EXPECT_THROW(R.ReadInteger(Name), ERegistryException) << Name;
    EXPECT_EQ(R.ReadString("Digit"), "7");
    EXPECT_EQ(R.ReadString("Expand"), "%TEMP%\\rec.rmd") << "left unexpanded";
    // Reading stops at the first NUL, so "cd" is dropped.
    EXPECT_EQ(R.ReadString("Cut"), "ab") << "up to the first NUL";
    EXPECT_EQ(R.ReadString("NoData"), "") << "no data is the empty text, whatever its type";
    // A DWORD or binary value with data cannot be read as text.
    for (const char* Name : {"Dword", "Binary"})
        EXPECT_THROW(R.ReadString(Name), ERegistryException) << Name;
    // A write replaces a value of any type.
    R.WriteInteger("Digit", 3);
    R.WriteString("Dword", "x");
    EXPECT_EQ(R.ReadInteger("Digit"), 3);
    EXPECT_EQ(R.ReadString("Dword"), "x");
}

// A key is closed once, by whichever owner holds it last.
TEST_F(Registry, AKeyIsClosedByItsLastOwner) {
    HKEY Opened = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, TestKeyW, 0, nullptr, 0, KEY_READ, nullptr,
                                &Opened, nullptr),
              ERROR_SUCCESS);
    // Queries the raw handle, and the query fails once the handle has been closed.
    const auto IsOpen = [Opened] {
        DWORD Values = 0;
        return ::RegQueryInfoKeyW(Opened, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  &Values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    };
    {
        TRegKey Key(Opened);
        TRegKey Moved(std::move(Key));
        // The moved-from owner tests false and no longer holds the key.
        EXPECT_FALSE(Key);
        // Move assignment hands the key back without closing it.
        Key = std::move(Moved);
        EXPECT_EQ(Key.Get(), Opened);
        EXPECT_TRUE(IsOpen());
    }
    // Closed when the last owner left scope, and only then.
    EXPECT_FALSE(IsOpen());
}

TEST_F(Registry, NothingOpenIsAnError) {
    TWinRegistry R;
    // With no key open, reads and writes throw instead of silently doing nothing.
    EXPECT_THROW(R.ReadInteger("x"), ERegistryException);
    EXPECT_THROW(R.WriteString("x", "y"), ERegistryException);
    // Opening without creation fails on a missing key and leaves it missing.
    EXPECT_FALSE(R.OpenKey(TestKey, false)) << "opening without creating needs the key";
    EXPECT_FALSE(KeyExists());
}
