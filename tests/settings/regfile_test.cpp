/*
 * Tests the file-backed registry (TRegFileRegistry) against a text store in a fresh temporary
 * folder. The tests cover reading each value type, the rules for opening a key, writes that leave
 * unrelated lines untouched, and creation of the folder, file and section. They also cover saves
 * that fail, run concurrently, go through links or leave temporaries behind, the UTF-16 format,
 * and system calls failed or killed under strace while a probe program saves or loads. Each test
 * writes the store bytes with Prepare or WriteFile, drives one or more registry objects through
 * open, read or write, and close, then compares the exact bytes read back with ReadFile.
 */
#include "settings/filestore.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// Key is the path given to OpenKey, without a hive; Header is the section line the store holds for
// it, with HKEY_CURRENT_USER in front.
const std::string Key = "\\SOFTWARE\\Vestrel\\tracetext";
const std::string Header = "[HKEY_CURRENT_USER\\SOFTWARE\\Vestrel\\tracetext]";

// Lines end in CR LF, an unrelated section comes first, and the tracetext section holds a comment,
// values of each type and malformed ones: a hex(4) of two bytes, a hex line continued on the next
// line, an empty hex and data of no known type. Tests compare whole files against this text, so
// any rewrite of an untouched line fails them.
const std::string Store = "REGEDIT4\r\n"
                          "\r\n"
                          "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
                          "\"Keep\"=\"me\"\r\n"
                          "\r\n" +
                          Header +
                          "\r\n"
                          "; a comment the program does not understand\r\n"
                          "\"Int\"=dword:fffffffe\r\n"
                          "\"Text\"=\"C:\\\\data\\\\\\\"q\\\" é\"\r\n"
                          "\"Expand\"=hex(2):25,00,48,00\r\n"
                          "\"Short\"=hex(4):01,00\r\n"
                          "\"Bin\"=hex:01,02,\\\r\n"
                          "  03\r\n"
                          "\"EmptyBin\"=hex:\r\n"
                          "\"Weird\"=something else\r\n";

class RegFile : public ::testing::Test {
protected:
    // The store path inside the temporary folder; its folder does not exist until Prepare or a
    // save makes it.
    std::string Name() const { return Dir.Path("Vestrel/tracetext.reg"); }
    // mkdir's result is ignored, so Prepare can be called again in one test; the file is truncated
    // and replaced by Text byte for byte.
    void Prepare(const std::string& Text) {
        ::mkdir(Dir.Path("Vestrel").c_str(), 0700);
        WriteFile(Name(), Text);
    }
    // Removed with all its contents when the fixture is destroyed.
    TTempDir Dir;
};

} // namespace

TEST_F(RegFile, ReadsEveryKindOfValue) {
    Prepare(Store);
    TRegFileRegistry R(Name());
    ASSERT_TRUE(R.OpenKeyReadOnly(Key));
    // dword data is read as a signed 32-bit value: 0xfffffffe is -2.
    EXPECT_EQ(R.ReadInteger("Int"), -2);
    EXPECT_EQ(R.ReadInteger("int"), -2) << "names ignore case";
    EXPECT_EQ(R.ReadString("Text"), "C:\\data\\\"q\" é");
    // In the single-byte store the hex(2) bytes are taken as single-byte text and stop at the
    // first zero byte, so 25,00,48,00 reads as "%".
    EXPECT_EQ(R.ReadString("Expand"), "%") << "unexpanded, up to the first NUL";
    EXPECT_EQ(R.ReadString("Missing"), "");
    EXPECT_EQ(R.ReadString("EmptyBin"), "") << "no data reads as empty whatever the type";
    // Binary data and a dword are not strings; a missing name, a hex(4) whose length is not four
    // bytes, a string and unknown data are not integers.
    EXPECT_THROW(R.ReadString("Bin"), ERegistryException);
    EXPECT_THROW(R.ReadString("Int"), ERegistryException);
    EXPECT_THROW(R.ReadInteger("Missing"), ERegistryException);
    EXPECT_THROW(R.ReadInteger("Short"), ERegistryException) << "a DWORD of 2 bytes";
    EXPECT_THROW(R.ReadInteger("Text"), ERegistryException);
    EXPECT_THROW(R.ReadInteger("Weird"), ERegistryException);
    R.CloseKey();
    // Comparing the whole file after CloseKey shows that a key opened read-only is never written
    // back.
    EXPECT_EQ(ReadFile(Name()), Store) << "reading changes nothing";
}

TEST_F(RegFile, OpenForReadingNeedsTheSectionAndFullAccess) {
    EXPECT_FALSE(TRegFileRegistry(Name()).OpenKeyReadOnly(Key)) << "no file";
    EXPECT_FALSE(FileExists(Dir.Path("Vestrel"))) << "reading creates nothing";
    Prepare("REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n");
    EXPECT_FALSE(TRegFileRegistry(Name()).OpenKeyReadOnly(Key)) << "no section";
    TRegFileRegistry Empty(Name());
    // OpenKey with false for creation fails rather than adding the missing section.
    EXPECT_FALSE(Empty.OpenKey(Key, false)) << "no section, none to be created";
    Prepare("REGEDIT4\n\n" + Header + "\n");
    EXPECT_TRUE(TRegFileRegistry(Name()).OpenKeyReadOnly(Key));
    // Skipped as root, who can open a 0400 file for writing; the check shows that a read-only open
    // still needs write access to the file.
    if (::geteuid() != 0) {
        ::chmod(Name().c_str(), 0400);
        EXPECT_FALSE(TRegFileRegistry(Name()).OpenKeyReadOnly(Key)) << "read-only file";
    }
}

TEST_F(RegFile, WritingKeepsEverythingElse) {
    Prepare(Store);
    TRegFileRegistry R(Name());
    ASSERT_TRUE(R.OpenKey(Key, true));
    R.WriteInteger("Int", 10);
    R.WriteString("Expand", "%HOME%\\x \"y\"");
    R.WriteString("New", "");
    R.WriteInteger("Minus", -1);
    R.CloseKey();
    std::string Expected = Store;
    // 20 is the length of "\"Int\"=dword:fffffffe"; the new value takes the old line's place, in
    // the file's CR LF form.
    Expected.replace(Expected.find("\"Int\"=dword:fffffffe"), 20, "\"Int\"=dword:0000000a");
    // 27 is the length of the old hex(2) line: writing a string turns it into a quoted value with
    // each backslash and quote escaped, on the same line.
    Expected.replace(Expected.find("\"Expand\"=hex(2):25,00,48,00"), 27,
                     "\"Expand\"=\"%HOME%\\\\x \\\"y\\\"\"");
    // Names not in the section are appended at its end, which is the end of the file here, in
    // write order; -1 is stored as ffffffff.
    Expected += "\"New\"=\"\"\r\n\"Minus\"=dword:ffffffff\r\n";
    EXPECT_EQ(ReadFile(Name()), Expected);
    TRegFileRegistry Back(Name());
    ASSERT_TRUE(Back.OpenKeyReadOnly(Key));
    EXPECT_EQ(Back.ReadString("Expand"), "%HOME%\\x \"y\"");
    EXPECT_EQ(Back.ReadInteger("Minus"), -1);
}

TEST_F(RegFile, OpenForWritingCreatesFolderFileAndSection) {
    // Neither a nor b exists, so the save must create every missing folder on the path.
    const std::string Deep = Dir.Path("a/b/Vestrel/tracetext.reg");
    TRegFileRegistry R(Deep);
    ASSERT_TRUE(R.OpenKey(Key, true));
    R.WriteInteger("DataFormat", 1);
    R.WriteString("InputFile", "/x.rmd");
    R.CloseKey();
    // A new file gets the single-byte header, a blank line, the section line and LF line ends.
    EXPECT_EQ(ReadFile(Deep), "REGEDIT4\n\n" + Header +
                                  "\n\"DataFormat\"=dword:00000001\n\"InputFile\"=\"/x.rmd\"\n");
    // Another key of the file is added after what is there.
    Prepare("REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"A\"=dword:00000001\n");
    TRegFileRegistry S(Name());
    ASSERT_TRUE(S.OpenKey(Key, true));
    S.CloseKey();
    // A missing section is appended after the existing text, separated by a blank line, and is
    // written even when no value was set.
    EXPECT_EQ(ReadFile(Name()), "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n"
                                "\"A\"=dword:00000001\n\n" +
                                    Header + "\n");
}

TEST_F(RegFile, AStoreThatCannotBeWrittenLosesNothing) {
    Prepare(Store);
    // An ordinary user's view: root writes to read-only folders, so as root the child drops to
    // an unprivileged user first.
    ::chmod(Dir.Path("").c_str(), 0755);
    // As root the folder and file are handed to the ids the child drops to, so they stay its own.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(Dir.Path("Vestrel").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(Name().c_str(), 65534, 65534), 0);
    }
    ::chmod(Dir.Path("Vestrel").c_str(), 0555);
    const pid_t Pid = ::fork();
    ASSERT_GE(Pid, 0);
    if (Pid == 0) {
        // As root the child drops its supplementary groups, then its group, then its user; once
        // the user id has changed, the group can no longer be set.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        // The exit status carries the result out of the child: 0 when the open failed as required,
        // 1 when it succeeded, 3 when the drop failed.
        TRegFileRegistry R(Name());
        ::_exit(R.OpenKey(Key, true) ? 1 : 0);
    }
    int Status = 0;
    ::waitpid(Pid, &Status, 0);
    ::chmod(Dir.Path("Vestrel").c_str(), 0700);
    ASSERT_TRUE(WIFEXITED(Status));
    EXPECT_EQ(WEXITSTATUS(Status), 0) << "1: the key opened for writing; 3: no user to drop to";
    EXPECT_EQ(ReadFile(Name()), Store);
}

TEST_F(RegFile, AFailedSaveLeavesTheOldFileWhole) {
    Prepare(Store);
    // A folder where the new file would be renamed: the rename fails, nothing is torn.
    EXPECT_THROW(SaveFileAtomically(Dir.Path("Vestrel"), "new"), ERegistryException);
    // A path whose folder does not exist fails as well.
    EXPECT_THROW(SaveFileAtomically(Dir.Path("none/x.reg"), "new"), ERegistryException);
    EXPECT_EQ(ReadFile(Name()), Store);
}

TEST_F(RegFile, ConcurrentSavesNeverTearTheFile) {
    Prepare("REGEDIT4\n\n");
    // Two processes each run 100 full open, write and close cycles on one store, every cycle
    // writing its process index P into all values.
    const int Processes = 2, Rounds = 100;
    std::vector<pid_t> Children;
    for (int P = 0; P < Processes; ++P) {
        pid_t Pid = ::fork();
        ASSERT_GE(Pid, 0);
        if (Pid == 0) {
            for (int I = 0; I < Rounds; ++I) {
                TRegFileRegistry R(Name());
                // Distinct exit codes tell an open that failed from a close that threw; the parent
                // only checks for 0.
                if (!R.OpenKey(Key, true)) ::_exit(1);
                for (const char* N : {"A", "B", "C", "D", "E", "F", "G"})
                    R.WriteInteger(N, P);
                R.WriteString("Text", std::string(500, static_cast<char>('a' + P)));
                try {
                    R.CloseKey();
                } catch (...) {
                    ::_exit(2);
                }
            }
            ::_exit(0);
        }
        Children.push_back(Pid);
    }
    for (pid_t Pid : Children) {
        int Status = 0;
        ::waitpid(Pid, &Status, 0);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    }
    TRegFileRegistry R(Name());
    ASSERT_TRUE(R.OpenKeyReadOnly(Key));
    // Whichever save landed last must be there whole: all seven integers and the 500-character
    // text must carry the same index, and a mix would show two saves interleaved in one file.
    const int Last = R.ReadInteger("A");
    for (const char* N : {"B", "C", "D", "E", "F", "G"})
        EXPECT_EQ(R.ReadInteger(N), Last);
    EXPECT_EQ(R.ReadString("Text"), std::string(500, static_cast<char>('a' + Last)));
    int Files = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir.Path("Vestrel"))) {
        (void)Entry;
        ++Files;
    }
    // The store alone remains, so no save left its temporary file behind.
    EXPECT_EQ(Files, 1) << "no temporary file left behind";
}

namespace {

// One open, write and close cycle; an ASSERT failing here returns from this helper only, and the
// test then goes on.
void SaveOne(const std::string& File, const std::string& Name, std::int32_t Value) {
    TRegFileRegistry R(File);
    ASSERT_TRUE(R.OpenKey(Key, true));
    R.WriteInteger(Name, Value);
    R.CloseKey();
}

// UTF-8 text as UTF-16 LE, for the code points these tests use.
std::string Utf16(const std::u16string& Text) {
    std::string Bytes;
    for (char16_t C : Text) {
        // Low byte first: u'é' (0x00E9) gives E9 then 00. A character outside the 16-bit range is
        // already two char16_t units in the string, each emitted as its own pair.
        Bytes += static_cast<char>(C & 0xFF);
        Bytes += static_cast<char>(C >> 8);
    }
    return Bytes;
}

} // namespace

TEST_F(RegFile, ASaveThroughALinkReplacesItsTargetAndKeepsTheLink) {
    // Dotfiles kept elsewhere: the store is a relative link to a link to the real file.
    ::mkdir(Dir.Path("dotfiles").c_str(), 0700);
    ::mkdir(Dir.Path("Vestrel").c_str(), 0700);
    WriteFile(Dir.Path("dotfiles/tracetext.reg"), Store);
    ::chmod(Dir.Path("dotfiles/tracetext.reg").c_str(), 0640);
    // A relative link inside dotfiles: current.reg points to tracetext.reg beside it.
    ASSERT_EQ(::symlink("tracetext.reg", Dir.Path("dotfiles/current.reg").c_str()), 0);
    // The store is a relative link resolved from its own folder, so the save must follow two links
    // to reach the real file.
    ASSERT_EQ(::symlink("../dotfiles/current.reg", Name().c_str()), 0);
    SaveOne(Name(), "Int", 10);
    struct stat St;
    ASSERT_EQ(::lstat(Name().c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode)) << "the link stays a link";
    ASSERT_EQ(::lstat(Dir.Path("dotfiles/current.reg").c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode));
    std::string Expected = Store;
    // 14 is the length of "dword:fffffffe".
    Expected.replace(Expected.find("dword:fffffffe"), 14, "dword:0000000a");
    EXPECT_EQ(ReadFile(Dir.Path("dotfiles/tracetext.reg")), Expected);
    ASSERT_EQ(::stat(Dir.Path("dotfiles/tracetext.reg").c_str(), &St), 0);
    // The rewritten target keeps its 0640 mode rather than taking a new file's mode.
    EXPECT_EQ(St.st_mode & 07777, 0640u) << "the file keeps its mode";
    // Neither folder holds a leftover temporary, and neither link has been replaced by a plain
    // file.
    EXPECT_EQ(Entries(Dir.Path("Vestrel")), std::vector<std::string>{"tracetext.reg"});
    EXPECT_EQ(Entries(Dir.Path("dotfiles")),
              (std::vector<std::string>{"current.reg", "tracetext.reg"}));

    // A link to a file not made yet: the first save makes it.
    ASSERT_EQ(::symlink(Dir.Path("dotfiles/new.reg").c_str(), Dir.Path("Vestrel/b.reg").c_str()),
              0);
    // The link's target does not exist yet; the save creates it at the target and keeps the link.
    SaveOne(Dir.Path("Vestrel/b.reg"), "Int", 1);
    ASSERT_EQ(::lstat(Dir.Path("Vestrel/b.reg").c_str(), &St), 0);
    EXPECT_TRUE(S_ISLNK(St.st_mode));
    EXPECT_NE(ReadFile(Dir.Path("dotfiles/new.reg")).find("\"Int\"=dword:00000001"),
              std::string::npos);
}

TEST_F(RegFile, AValueLineThatCannotBeReadIsReplacedInPlace) {
    const std::string Before = "REGEDIT4\n\n" + Header + "\n\"A\"=dword:00000001\n";
    const std::string After = "; the end\n";
    struct {
        const char* What;
        // Each case's lines are saved with DataFormat set to 7 and must come out as one line
        // holding 7, in the place of the first line of that name.
        std::string Lines; // the lines of DataFormat between Before and After
    } Cases[] = {
        {"unreadable data", "\"DataFormat\"=dword:zz\n"},
        {"no data", "\"DataFormat\"=\n"},
        {"a name in other case", "\"dataformat\"=hex(4):zz\n"},
        // What an earlier version left: the unreadable line, and another appended for the name.
        {"a second line of the name", "\"DataFormat\"=dword:zz\n\"B\"=\"x\"\n"
                                      "\"DataFormat\"=dword:00000003\n"},
    };
    // Prepare overwrites the store for each case, so the cases do not affect one another.
    for (const auto& C : Cases) {
        Prepare(Before + C.Lines + After);
        SaveOne(Name(), "DataFormat", 7);
        // Only the last case has a "B" line, which stays between the rewritten line and the
        // trailing comment; the later duplicate of DataFormat is dropped.
        std::string Rest = C.Lines.find("\"B\"") != std::string::npos ? "\"B\"=\"x\"\n" : "";
        EXPECT_EQ(ReadFile(Name()), Before + "\"DataFormat\"=dword:00000007\n" + Rest + After)
            << C.What;
    }
}

TEST_F(RegFile, ANewValueIsNeverTakenForTheContinuationOfAHexLine) {
    // The file ends where a continuation was announced.
    const std::string Text =
        "REGEDIT4\n\n" + Header + "\n\"A\"=dword:00000001\n\"Bin\"=hex:01,\\\n";
    Prepare(Text);
    SaveOne(Name(), "DataFormat", 1);
    // The new value goes before the hex line whose announced continuation never comes. Appended
    // after it, the new line would be read as that continuation and lost.
    EXPECT_EQ(ReadFile(Name()), "REGEDIT4\n\n" + Header +
                                    "\n\"A\"=dword:00000001\n\"DataFormat\"=dword:00000001\n"
                                    "\"Bin\"=hex:01,\\\n");
    TRegFileRegistry R(Name());
    ASSERT_TRUE(R.OpenKeyReadOnly(Key));
    EXPECT_EQ(R.ReadInteger("DataFormat"), 1);
}

TEST_F(RegFile, TheRegistryEditorsUnicodeFormatIsReadAndWrittenBack) {
    // As the registry editor exports: a byte-order mark, UTF-16 LE, CR LF, texts in hex as
    // UTF-16 too.
    const std::u16string Lines =
        u"Windows Registry Editor Version 5.00\r\n"
        u"\r\n"
        u"[HKEY_CURRENT_USER\\SOFTWARE\\Vestrel\\tracetext]\r\n"
        u"\"DataFormat\"=dword:00000001\r\n"
        u"\"InputFile\"=\"C:\\\\Messungen\\\\März \U0001F600.rmd\"\r\n"
        u"\"OutputFile\"=hex(2):25,00,55,00,53,00,45,00,52,00,25,00,e4,00,00,00\r\n"
        u"\"Kept\"=\"\u00e9\"\r\n";
    // A byte-order mark FF FE followed by every line in UTF-16 LE.
    Prepare("\xFF\xFE" + Utf16(Lines));
    {
        TRegFileRegistry R(Name());
        ASSERT_TRUE(R.OpenKeyReadOnly(Key));
        EXPECT_EQ(R.ReadInteger("DataFormat"), 1);
        // Strings are returned in UTF-8 whatever the store's encoding.
        EXPECT_EQ(R.ReadString("InputFile"), "C:\\Messungen\\März \xF0\x9F\x98\x80.rmd");
        // In this store the hex(2) bytes are UTF-16 and end at the zero character; environment
        // names such as %USER% are left as they are.
        EXPECT_EQ(R.ReadString("OutputFile"), "%USER%ä") << "unexpanded, in UTF-8";
        R.CloseKey();
    }
    TRegFileRegistry W(Name());
    ASSERT_TRUE(W.OpenKey(Key, true));
    W.WriteInteger("DataFormat", 0);
    W.WriteString("InputFile", "/données/ä.rmd");
    W.WriteString("New", "\xF0\x9F\x98\x80");
    W.CloseKey();
    // The expected store is Lines with only the changed lines replaced and the new name appended
    // with CR LF, encoded again with the mark.
    std::u16string Expected = Lines;
    Expected.replace(Expected.find(u"dword:00000001"), 14, u"dword:00000000");
    const auto In = Expected.find(u"\"C:");
    // Replaces the InputFile value from its opening quote up to the end of its line.
    Expected.replace(In, Expected.find(u"\r\n", In) - In, u"\"/donn\u00e9es/\u00e4.rmd\"");
    Expected += u"\"New\"=\"\U0001F600\"\r\n";
    EXPECT_EQ(ReadFile(Name()), "\xFF\xFE" + Utf16(Expected)) << "written back in its format";

    // A store of the single-byte format stays so.
    Prepare("REGEDIT4\n\n" + Header + "\n");
    SaveOne(Name(), "A", 1);
    // A store with the single-byte header stays single-byte, with LF line ends.
    EXPECT_EQ(ReadFile(Name()), "REGEDIT4\n\n" + Header + "\n\"A\"=dword:00000001\n");
}

TEST_F(RegFile, ASaveRemovesTemporariesLeftByAKilledSave) {
    Prepare(Store);
    const std::string Folder = Dir.Path("Vestrel");
    // Only regular files named after the store, followed by a dot and six letters or digits, count
    // as temporaries. The others differ in suffix length, separator or base name, and a folder of
    // that form is kept too.
    for (const char* Other : {"tracetext.reg.Ab12Cd", "tracetext.reg.zz99ZZ", "tracetext.reg.keep",
                              "tracetext.reg.Ab12Cd7", "tracetext.reg-Ab12Cd", "other.reg.Ab12Cd"})
        WriteFile(Folder + "/" + Other, "left");
    ::mkdir((Folder + "/tracetext.reg.Dir123").c_str(), 0700);

    // While another copy saves, a temporary may be its own: nothing is removed.
    const int Busy = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(Busy, LOCK_SH), 0);
    SaveOne(Name(), "Int", 1);
    ::close(Busy);
    // 8 entries: the store, the six files and the folder, none removed.
    EXPECT_EQ(Entries(Folder).size(), 8u);

    // With no other lock held, the save removes both six-character temporaries and nothing else.
    SaveOne(Name(), "Int", 2);
    EXPECT_EQ(Entries(Folder),
              (std::vector<std::string>{"other.reg.Ab12Cd", "tracetext.reg", "tracetext.reg-Ab12Cd",
                                        "tracetext.reg.Ab12Cd7", "tracetext.reg.Dir123",
                                        "tracetext.reg.keep"}));
    TRegFileRegistry R(Name());
    ASSERT_TRUE(R.OpenKeyReadOnly(Key));
    EXPECT_EQ(R.ReadInteger("Int"), 2);
}

namespace {

// The probe program's path comes from the build as the macro STORE_PROBE.
const std::string Probe = STORE_PROBE;
// The line store_probe prints on load after a save of 1 and of 2: five integers, then the two
// texts joined by "|".
const std::string OldValues = "1 1 1 1 1 in 1|out 1\n", NewValues = "2 2 2 2 2 in 2|out 2\n";

} // namespace

TEST_F(RegFile, SavesAndLoadsFailedOrKilledAtAnyCallLoseNothing) {
    if (!FileExists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
#ifdef TRACETEXT_SANITIZED
    // The sanitizer runtime makes system calls of its own, and fails its checks when they do.
    GTEST_SKIP() << "system calls are failed in the plain build only";
#endif
    // This Store is the file's path and hides the store text of the same name.
    const std::string Store = Name();
    ::mkdir(Dir.Path("Vestrel").c_str(), 0700);
    ASSERT_EQ(RunProcess(Probe, {Store, "save", "1"}).Status, 0);
    const std::string Old = ReadFile(Store);
    ASSERT_EQ(RunProcess(Probe, {Store, "load"}).Out, OldValues);
    const std::string Trace = Dir.Path("trace");
    int Tried = 0;
    // Each action is applied to each kind of system call in turn: the call fails with EIO, or the
    // process is killed at it.
    for (const std::string Action : {"error=EIO", "signal=KILL"}) {
        for (const std::string Syscall : {"openat", "read", "write", "fsync", "rename", "close",
                                          "fchmod", "mkdir", "access", "newfstatat", "unlink"}) {
            // N selects the Nth call of that kind, counting up until strace no longer reaches it.
            for (int N = 1;; ++N) {
                // Each run starts from the store saved with 1.
                WriteFile(Store, Old);
                TProcessResult R =
                    RunProcess("/usr/bin/strace",
                               {"-f", "-o", Trace, "-e", "trace=" + Syscall, "-e",
                                "inject=" + Syscall + ":" + Action + ":when=" + std::to_string(N),
                                Probe, Store, "save", "2"},
                               {}, TracedEnv);
                // Past the save's last call of that kind nothing is injected any more.
                const bool Killed = R.Status == 128 + SIGKILL;
                // A run that was neither killed nor had a call injected means N is past the save's
                // last call of that kind, so the next syscall is taken.
                if (!Killed && ReadFile(Trace).find("INJECTED") == std::string::npos) break;
                // A failure while the program loads its libraries never reaches the store.
                if (R.Err.find("started") == std::string::npos) continue;
                ++Tried;
                const std::string Now = RunProcess(Probe, {Store, "load"}).Out;
                // Whatever call failed or was killed, a later load must see all old or all new
                // values, never a mix.
                EXPECT_TRUE(Now == OldValues || Now == NewValues)
                    << Action << " at " << Syscall << " #" << N << ": " << Now;
                if (!Killed) {
                    // An injected error may only make the probe report failure with 1, never crash
                    // it; a save that reports success must have stored the new values.
                    EXPECT_TRUE(R.Status == 0 || R.Status == 1) << Syscall << " #" << N;
                    if (R.Status == 0) {
                        EXPECT_EQ(Now, NewValues)
                            << "a save that succeeded has saved: " << Syscall << " #" << N;
                    }
                }
            }
        }
    }
    // Guards against a run where strace injected almost nothing, which would let the test pass
    // without testing.
    EXPECT_GT(Tried, 20);
    // A load failed at any call reads either everything or reports that it could not.
    WriteFile(Store, Old);
    for (const std::string Syscall : {"openat", "read", "close", "access", "newfstatat"}) {
        for (int N = 1;; ++N) {
            TProcessResult R =
                RunProcess("/usr/bin/strace",
                           {"-f", "-o", Trace, "-e", "trace=" + Syscall, "-e",
                            "inject=" + Syscall + ":error=EIO:when=" + std::to_string(N), Probe,
                            Store, "load"},
                           {}, TracedEnv);
            // Same rule as for saves: past the last call of that kind nothing is injected, and the
            // next kind is taken.
            if (ReadFile(Trace).find("INJECTED") == std::string::npos) break;
            if (R.Err.find("started") == std::string::npos) continue;
            ++Tried;
            // A load either reports failure or prints exactly the stored values.
            EXPECT_TRUE(R.Status == 0 || R.Status == 1) << Syscall << " #" << N;
            if (R.Status == 0) {
                EXPECT_EQ(R.Out, OldValues) << Syscall << " #" << N;
            }
        }
    }
    std::printf("%d failed or killed calls tried\n", Tried);
}
