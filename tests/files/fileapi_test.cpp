// The system's file layer itself, which the fault tests replace: its retry after a signal, links,
// the state of a file and the user's cache folder.
#ifndef _WIN32
#include "files/fileapi.h"
#include "support/testsupport.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// Counts SIGUSR1 deliveries to the main thread. The first test never resets it between its two
// halves, so the totals there add up.
std::atomic<int> Signals{0};
extern "C" void Count(int) {
    ++Signals;
}

// A handler without SA_RESTART, so that a blocked read or write returns EINTR.
class TInterruptingSignal {
public:
    // sa_flags stays zero from the value-initialised struct, so SA_RESTART is off. The previous
    // action is saved in FOld for the destructor to restore, and copying is deleted so that
    // restore happens only once.
    TInterruptingSignal() {
        struct sigaction Action {};
        Action.sa_handler = Count;
        sigemptyset(&Action.sa_mask);
        ::sigaction(SIGUSR1, &Action, &FOld);
    }
    ~TInterruptingSignal() { ::sigaction(SIGUSR1, &FOld, nullptr); }
    TInterruptingSignal(const TInterruptingSignal&) = delete;
    TInterruptingSignal& operator=(const TInterruptingSignal&) = delete;

private:
    struct sigaction FOld;
};

// Gives the main thread time to block in its read or write before the helper thread acts. The
// tests rely on 100 ms being long enough.
void Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

} // namespace

TEST(SystemFiles, AReadOrWriteInterruptedBySignalsGoesOn) {
    const TInterruptingSignal Handler;
    TSystemFileApi Api;
    // The signal is sent with pthread_kill, so it interrupts the thread blocked in Api.Read or
    // Api.Write rather than whichever thread the process would pick.
    const pthread_t Self = ::pthread_self();
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    Signals = 0;
    // A slow writer: the read blocks, is interrupted twice, and still gets every byte.
    std::thread Slow([&] {
        Pause();
        ::pthread_kill(Self, SIGUSR1);
        Pause();
        EXPECT_EQ(::write(Pipe[1], "ab", 2), 2);
        Pause();
        ::pthread_kill(Self, SIGUSR1);
        Pause();
        EXPECT_EQ(::write(Pipe[1], "cd", 2), 2);
        ::close(Pipe[1]);
    });
    char Buffer[8];
    // Eight bytes are asked for, but only four ever come, in two writes separated by signals,
    // before the writer closes the pipe. The expected 4 means Read goes on past each EINTR and
    // each short read until end of file.
    EXPECT_EQ(Api.Read(Pipe[0], Buffer, sizeof Buffer), 4);
    EXPECT_EQ(std::string(Buffer, 4), "abcd");
    Slow.join();
    EXPECT_EQ(Signals, 2);
    ::close(Pipe[0]);

    // A slow reader: the write blocks on the full pipe, is interrupted, and writes everything.
    ASSERT_EQ(::pipe(Pipe), 0);
    // One mebibyte is more than a typical pipe buffer holds, so Write must block until Drain
    // starts reading after its signal.
    const std::string Data(1 << 20, 'x');
    std::string Read;
    std::thread Drain([&] {
        Pause();
        ::pthread_kill(Self, SIGUSR1);
        Pause();
        char Part[65536];
        // Reads until end of file, which comes only when the main thread closes the write end
        // after Write returns.
        for (ssize_t N; (N = ::read(Pipe[0], Part, sizeof Part)) > 0;)
            Read.append(Part, static_cast<std::size_t>(N));
    });
    EXPECT_EQ(Api.Write(Pipe[1], Data.data(), Data.size()), static_cast<long long>(Data.size()));
    ::close(Pipe[1]);
    Drain.join();
    EXPECT_EQ(Read, Data);
    // Two signals come from the slow writer and one from Drain.
    EXPECT_EQ(Signals, 3);
    ::close(Pipe[0]);
}
TEST(SystemFiles, AFinalTargetFollowsAsManyLinksAsTheSystem) {
    TTempDir Dir;
    WriteFile(Dir.Path("file"), "x");
    ASSERT_EQ(::mkdir(Dir.Path("sub").c_str(), 0700), 0);
    // Relative links are taken from their own folder.
    ASSERT_EQ(::symlink("../file", Dir.Path("sub/up").c_str()), 0);
    // The chain goes through sub/up, whose "../file" is taken relative to sub. That gives the
    // unnormalised sub/../file in the cases below.
    ASSERT_EQ(::symlink("sub/up", Dir.Path("chain").c_str()), 0);
    ASSERT_EQ(::symlink("missing", Dir.Path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("round2", Dir.Path("round1").c_str()), 0);
    ASSERT_EQ(::symlink("round1", Dir.Path("round2").c_str()), 0);
    // L1 -> L2 -> ... -> L41 -> file: from L2 the system opens the file, from L1 it gives up.
    ASSERT_EQ(::symlink("file", Dir.Path("L41").c_str()), 0);
    // Builds the links from L40 down to L1, each naming the next one. Reaching file takes 41 link
    // steps from L1 and 40 from L2.
    for (int I = 40; I >= 1; --I) {
        std::string Link = "L", Next = "L";
        Link.append(std::to_string(I));
        Next.append(std::to_string(I + 1));
        ASSERT_EQ(::symlink(Next.c_str(), Dir.Path(Link).c_str()), 0);
    }
    // A dangling link or a missing name still yields a path, and the round1/round2 loop yields
    // round1 in both modes. Only the over-long chain separates the modes: GiveName returns L1
    // itself, while GiveLastReached returns L41, where following stopped.
    const struct {
        std::string Name, GivingName, GivingLastReached;
    } Cases[] = {
        {Dir.Path("file"), Dir.Path("file"), Dir.Path("file")},
        {Dir.Path("chain"), Dir.Path("sub/../file"), Dir.Path("sub/../file")},
        {Dir.Path("dangling"), Dir.Path("missing"), Dir.Path("missing")},
        {Dir.Path("round1"), Dir.Path("round1"), Dir.Path("round1")},
        {Dir.Path("none"), Dir.Path("none"), Dir.Path("none")},
        {Dir.Path("L2"), Dir.Path("file"), Dir.Path("file")},
        {Dir.Path("L1"), Dir.Path("L1"), Dir.Path("L41")},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(FinalTarget(C.Name, TEndlessLinks::GiveName), C.GivingName) << C.Name;
        EXPECT_EQ(FinalTarget(C.Name, TEndlessLinks::GiveLastReached), C.GivingLastReached)
            << C.Name;
    }
}

TEST(SystemFiles, AFileStateHasItsTimesToTheNanosecondAndTheKeyOfItsFile) {
    TTempDir Dir;
    TSystemFileApi Api;
    const std::string Name = Dir.Path("file");
    WriteFile(Name, "abcde");
    const struct timespec Times[2] = {{1000000000, 123456789}, {1000000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Name.c_str(), Times, 0), 0);
    TFileState State;
    ASSERT_TRUE(Api.FileState(Name, State));
    EXPECT_EQ(State.Key, Api.Key(Name));
    EXPECT_EQ(State.Size, 5);
    // In nanoseconds since the epoch: 1000000000 s × 10^9 + 123456789 ns = 1000000000123456789.
    EXPECT_EQ(State.Modified, 1000000000123456789LL);
    // utimensat itself sets the status-change time to the present, which lies after the set
    // modification time.
    EXPECT_GT(State.Changed, State.Modified) << "set now";
    EXPECT_TRUE(State.Plain);
    const int Fd = Api.OpenRead(Name);
    ASSERT_GE(Fd, 0);
    TFileState Open;
    ASSERT_TRUE(Api.FileStateOf(Fd, Open));
    EXPECT_EQ(Open, State);
    EXPECT_EQ(Api.Close(Fd), 0);
    ASSERT_EQ(::symlink(Name.c_str(), Dir.Path("link").c_str()), 0);
    ASSERT_TRUE(Api.FileState(Dir.Path("link"), Open));
    EXPECT_EQ(Open, State) << "a link is followed";

    struct timespec Before;
    ::clock_gettime(CLOCK_REALTIME, &Before);
    ASSERT_EQ(Api.Touch(Name), 0);
    ASSERT_TRUE(Api.FileState(Name, State));
    // Touch moves the modification time to now, with one second of slack below the clock read
    // beforehand. The file's content must stay the same.
    EXPECT_GT(State.Modified, (static_cast<long long>(Before.tv_sec) - 1) * 1000000000LL);
    EXPECT_EQ(ReadFile(Name), "abcde");

    // An empty name gives the folder's own path. The folder has a state, but it is not a plain
    // file.
    ASSERT_TRUE(Api.FileState(Dir.Path(""), State));
    EXPECT_FALSE(State.Plain);
    EXPECT_FALSE(Api.FileState(Dir.Path("missing"), State));
    EXPECT_NE(Api.Touch(Dir.Path("missing")), 0);
    EXPECT_FALSE(Api.FileStateOf(-1, State));
}

TEST(SystemFiles, TheUsersCacheFolderIsAnAbsoluteXdgCacheHomeElseTheHomesCache) {
    const struct {
        const char *Xdg, *Home, *Expected;
    } Cases[] = {
        {"/x/cache", "/h", "/x/cache"},
        {"relative", "/h", "/h/.cache"},
        {"", "/h", "/h/.cache"},
        {nullptr, "/h", "/h/.cache"},
    };
    // Saves both variables so the loop's changes can be undone. Keeping Xdg tells an unset
    // variable apart from an empty one when restoring.
    const char* Xdg = std::getenv("XDG_CACHE_HOME");
    const std::string OldXdg = Xdg ? Xdg : "", OldHome = std::getenv("HOME");
    // Per the cases, a relative or empty XDG_CACHE_HOME counts as unset, and only an absolute one
    // is used as it stands.
    for (const auto& C : Cases) {
        if (C.Xdg)
            ::setenv("XDG_CACHE_HOME", C.Xdg, 1);
        else
            ::unsetenv("XDG_CACHE_HOME");
        ::setenv("HOME", C.Home, 1);
        EXPECT_EQ(UserCacheFolder(), C.Expected) << (C.Xdg ? C.Xdg : "unset");
    }
    if (Xdg)
        ::setenv("XDG_CACHE_HOME", OldXdg.c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", OldHome.c_str(), 1);
}
#endif
