// Files written beside their final name and renamed over it; the modes and syncs are POSIX's.
#ifndef _WIN32
#include "files/beside.h"
#include "files/fileapi.h"
#include "support/testsupport.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

// TemporaryName first offers "taken", which already exists. CreateBeside is expected to announce
// it, forget it once the name turns out to be taken, and ask again, then use "fresh", leaving the
// other file's content alone. After ReplaceBeside, the temporary is gone under its own name and
// only out.txt and the untouched file remain.
TEST(Beside, ATakenNameIsGivenUpForAFreshOneAndTheCallerHearsOfBoth) {
    TTempDir Dir;
    const std::string Final = Dir.Path("out.txt");
    WriteFile(Dir.Path("taken"), "someone else's");
    std::vector<std::string> Names = {Dir.Path("taken"), Dir.Path("fresh")}, Announced, Forgotten;
    TBesideRule Rule;
    Rule.TemporaryName = [&](const std::string& F) {
        EXPECT_EQ(F, Final);
        const std::string Name = Names.front();
        Names.erase(Names.begin());
        return Name;
    };
    Rule.Announce = [&](const std::string& N) { Announced.push_back(N); };
    Rule.Forget = [&](const std::string& N) { Forgotten.push_back(N); };
    std::string Temp;
    const int Fd = CreateBeside(Final, Rule, Temp);
    ASSERT_GE(Fd, 0);
    EXPECT_EQ(Temp, Dir.Path("fresh"));
    EXPECT_EQ(Announced, (std::vector<std::string>{Dir.Path("taken"), Dir.Path("fresh")}));
    EXPECT_EQ(Forgotten, std::vector<std::string>{Dir.Path("taken")});
    EXPECT_EQ(ReadFile(Dir.Path("taken")), "someone else's");
    ASSERT_EQ(FileApi().Write(Fd, "new", 3), 3);
    ASSERT_EQ(ReplaceBeside(Fd, Temp, Final, true), 0);
    EXPECT_EQ(ReadFile(Final), "new");
    EXPECT_EQ(Entries(Dir.Path()), (std::vector<std::string>{"out.txt", "taken"}));
}

TEST(Beside, TheModeAskedForIsTheNewFilesUnderTheUmask) {
    TTempDir Dir;
    // The umask clears group and other write bits, so mode 0666 becomes 0644 and 0600 stays 0600;
    // the old umask is restored after the loop.
    const mode_t Old = ::umask(S_IWGRP | S_IWOTH);
    for (const int Mode : {0600, 0666}) {
        TBesideRule Rule;
        Rule.Mode = Mode;
        Rule.TemporaryName = [](const std::string& F) { return F + "." + RandomLetters(6); };
        std::string Temp;
        const int Fd = CreateBeside(Dir.Path("out"), Rule, Temp);
        ASSERT_GE(Fd, 0);
        EXPECT_EQ(FileMode(Temp), Mode & ~022);
        // DiscardBeside closes the descriptor and removes the temporary.
        DiscardBeside(Fd, Temp);
        EXPECT_FALSE(FileExists(Temp));
    }
    ::umask(Old);
}

// Sync, close and rename fail in turn with ENOSPC. Each time ReplaceBeside must return -1 with
// errno set by the failed step, leave the old content under the final name, remove the temporary,
// and call close exactly once, even when close is the step that failed.
TEST(Beside, AReplaceThatFailsAtAnyStepLeavesTheOldFileAndNoTemporary) {
    for (const TCall Step : {TCall::Sync, TCall::Close, TCall::Rename}) {
        SCOPED_TRACE(static_cast<int>(Step));
        TTempDir Dir;
        const std::string Final = Dir.Path("out.txt");
        WriteFile(Final, "old");
        TBesideRule Rule;
        Rule.TemporaryName = [](const std::string& F) { return F + ".new"; };
        std::string Temp;
        const int Fd = CreateBeside(Final, Rule, Temp);
        ASSERT_GE(Fd, 0);
        ASSERT_EQ(FileApi().Write(Fd, "new", 3), 3);
        TFaultFileApi Faults;
        Faults.FailCall(Step, 1, ENOSPC);
        int Error = 0;
        {
            const TScopedFileApi Installed(Faults);
            EXPECT_EQ(ReplaceBeside(Fd, Temp, Final, true), -1);
            // errno is read inside the scope, before anything else can overwrite it.
            Error = errno;
        }
        EXPECT_EQ(Error, ENOSPC) << "the failed step's reason";
        EXPECT_EQ(ReadFile(Final), "old");
        EXPECT_EQ(Entries(Dir.Path()), std::vector<std::string>{"out.txt"});
        EXPECT_EQ(Faults.Calls(TCall::Close), 1) << "the file closed once";
    }
}

// Two 12-character draws are expected to differ, and every character is a lowercase letter or a
// digit.
TEST(Beside, RandomLettersAreLettersAndDigitsAndDiffer) {
    const std::string A = RandomLetters(12), B = RandomLetters(12);
    EXPECT_NE(A, B);
    for (const char C : A + B)
        EXPECT_TRUE((C >= 'a' && C <= 'z') || (C >= '0' && C <= '9')) << C;
}
#endif
