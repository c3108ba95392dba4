// The cache of indexes as a program that calls the shared library meets it. Whether an open took
// its index from the cache or made a pass over the recording is told by the bytes the process
// read meanwhile (/proc/self/io). The entry format is compiled in too, to forge entries whose
// checksum holds.
#include "files/fileapi.h"
#include "library/indexcache.h"
#include "support/testsupport.h"
#include "tracetext.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// 640 Ki data words among records of every kind, then 40,000 with no record, cut short at the
// end with an odd last byte.
std::string Mixed(int Seed = 0) {
    // Seed is added to the count given to MixedRecording, so another Seed makes another recording.
    // The five fixed bytes are appended after the 40,000 record-free words.
    return MixedRecording(640 * 1024 + Seed) + Recording(40000) +
           std::string("\x00\x00\x05\x00\x0b", 5);
}

// The same size, another offset of channel A from sample 0 on.
std::string Altered(int Offset) {
    std::string Bytes = Mixed();
    // The size stays that of Mixed(), so only the content tells an altered file from the original.
    // Altered(50), Altered(51) and Altered(52) also differ from one another.
    Bytes[8] = static_cast<char>(Offset);
    return Bytes;
}

// rchar counts bytes returned by read-like calls, whether they came from disk or from the page
// cache. So it shows what an open read even when the kernel already held the file.
std::uint64_t BytesReadSoFar() {
    std::ifstream Io("/proc/self/io");
    std::string Field;
    std::uint64_t Value = 0;
    // The file is lines of "name: value"; reading token pairs walks them until rchar is found.
    while (Io >> Field >> Value)
        if (Field == "rchar:") return Value;
    ADD_FAILURE() << "no rchar in /proc/self/io";
    return 0;
}

// Sets a file's modification time, Seconds from now.
void SetModified(const std::string& Name, long long Seconds, long Nanoseconds = 0) {
    // Times[0] is the access time and Times[1] the modification time; both become now plus
    // Seconds, and Nanoseconds replaces the fraction instead of being added to it.
    struct timespec Times[2];
    ::clock_gettime(CLOCK_REALTIME, &Times[0]);
    Times[0].tv_sec += static_cast<time_t>(Seconds);
    Times[0].tv_nsec = Nanoseconds;
    Times[1] = Times[0];
    // An ASSERT in a void helper returns only from the helper; the calling test goes on after a
    // failure here.
    ASSERT_EQ(::utimensat(AT_FDCWD, Name.c_str(), Times, 0), 0) << Name;
}

long long ModifiedOf(const std::string& Name) {
    struct stat St;
    if (::stat(Name.c_str(), &St) != 0) return -1;
    // Nanoseconds since the epoch, so two times within the same second still compare unequal.
    return static_cast<long long>(St.st_mtim.tv_sec) * 1000000000LL + St.st_mtim.tv_nsec;
}

long long NowNanoseconds() {
    struct timespec T;
    ::clock_gettime(CLOCK_REALTIME, &T);
    return static_cast<long long>(T.tv_sec) * 1000000000LL + T.tv_nsec;
}

// The change time moves on every write, truncate, link, rename or time change, and utimensat
// cannot set it back. It is therefore the one time that exposes rewrites which restore the
// modification time.
long long ChangedOf(const std::string& Name) {
    struct stat St;
    if (::stat(Name.c_str(), &St) != 0) return -1;
    return static_cast<long long>(St.st_ctim.tv_sec) * 1000000000LL + St.st_ctim.tv_nsec;
}

// Returns once a change made now gets a later change time than Name has: the file system's
// clock may move only every few milliseconds.
void AfterTheClockMoved(const std::string& Name) {
    // Writes a probe until its change time passes Name's, so the next change to Name gets a later
    // change time than any entry has recorded. Without this, a change could fall in the same clock
    // tick and look unchanged. The loop gives up after a million tries.
    const std::string Probe = Name + ".clock";
    const long long Changed = ChangedOf(Name);
    for (int I = 0; I < 1000000; ++I) {
        WriteFile(Probe, "tick");
        if (ChangedOf(Probe) > Changed) break;
    }
    ::unlink(Probe.c_str());
}

// A recording that has settled: last modified an hour ago.
void Place(const std::string& Name, const std::string& Bytes) {
    // An hour old is well past settling; WhatIsIndexedEachTime shows that files modified a moment
    // ago, or in the future, are not cached.
    WriteFile(Name, Bytes);
    SetModified(Name, -3600);
}

void TouchLike(const std::string& Reference, const std::string& Name) {
    // touch -r copies Reference's access and modification times onto Name, while Name's change
    // time still moves to now.
    ASSERT_EQ(RunProcess("/usr/bin/touch", {"-r", Reference, Name}).Status, 0);
}

// An open handle, and how many bytes opening it read.
class THandle {
public:
    // Read covers the open alone, so calls made later on the handle are not counted.
    explicit THandle(const std::string& Name, tt_progress Progress = nullptr,
                     void* Context = nullptr) {
        const std::uint64_t Before = BytesReadSoFar();
        Status = tt_open(Name.c_str(), Progress, Context, &R);
        Read = BytesReadSoFar() - Before;
    }
    // Closed on every path, including when Status is not TT_OK.
    ~THandle() { tt_close(R); }
    // A copy would call tt_close on the same R a second time.
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    tt_recording* R = nullptr;
    tt_status Status;
    std::uint64_t Read;
};

// What a handle answers, in a few calls that reach every part of its index.
struct TAnswers {
    std::vector<std::string> Items;
    bool operator==(const TAnswers&) const = default;
};

// Doubles are compared by bit pattern. A NaN then matches itself, -0 differs from +0, and no
// rounding in to_string can hide a difference.
std::string BitsOf(double D) {
    std::uint64_t Bits;
    std::memcpy(&Bits, &D, sizeof Bits);
    return std::to_string(Bits);
}

// Turns each answer into text in Items, so two handles match only when every fact, calibration,
// envelope column and read agrees, in the same order. When the facts cannot be read, Items stays
// empty.
TAnswers Answers(tt_recording* R, bool Whole = false) {
    TAnswers A;
    tt_facts F{};
    if (tt_get_facts(R, &F) != TT_OK) return A;
    A.Items.push_back(std::to_string(F.bytes) + " " + std::to_string(F.samples) + " " +
                      std::to_string(F.odd_byte) + " " + std::to_string(F.offset_a) + " " +
                      std::to_string(F.offset_b) + " " + std::to_string(F.scale_a) + " " +
                      std::to_string(F.scale_b) + " " + std::to_string(F.skipped) + " " +
                      std::to_string(F.cut_short));
    for (const tt_channel C : {TT_CHANNEL_A, TT_CHANNEL_B}) {
        std::uint64_t N = 0;
        // Each calibration table is fetched whole: first its count, then that many entries.
        tt_calibration_count(R, C, &N);
        std::vector<tt_calibration> Table(N);
        tt_get_calibrations(R, C, 0, N, Table.data());
        for (const tt_calibration& E : Table)
            A.Items.push_back(std::to_string(E.sample) + " " + std::to_string(E.offset) + " " +
                              BitsOf(E.scale_mv));
    }
    for (const tt_unit U : {TT_UNIT_SAMPLES, TT_UNIT_MILLIVOLTS}) {
        const std::uint32_t Columns = 97;
        // Twice Columns slots because TT_CHANNEL_BOTH asks for both channels.
        std::vector<double> Min(2 * Columns), Max(2 * Columns);
        tt_envelope(R, 0, F.samples, Columns, TT_CHANNEL_BOTH, U, Min.data(), Max.data(),
                    2 * Columns);
        for (std::size_t I = 0; I < Min.size(); ++I)
            A.Items.push_back(BitsOf(Min[I]) + " " + BitsOf(Max[I]));
    }
    // Every sample and millivolt, or a slice at each end and one across a block's edge.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Slices = {{0, F.samples}};
    // The middle slice covers samples 57,294 to 57,393 and so straddles 7 × 8192 = 57,344. The
    // last slice assumes at least 100 samples.
    if (!Whole) Slices = {{0, 100}, {8192 * 7 - 50, 100}, {F.samples - 100, 100}};
    for (const auto& [From, Count] : Slices) {
        std::vector<std::uint8_t> Samples(2 * Count);
        std::vector<double> Millivolts(2 * Count);
        tt_read_samples(R, From, Count, TT_CHANNEL_BOTH, Samples.data(), Samples.size());
        tt_read_millivolts(R, From, Count, TT_CHANNEL_BOTH, Millivolts.data(), Millivolts.size());
        // The raw sample bytes are kept as one string item.
        A.Items.emplace_back(Samples.begin(), Samples.end());
        for (const double V : Millivolts)
            A.Items.push_back(BitsOf(V));
    }
    return A;
}

// Each test gets its own temporary folder. During the test the cache points at Dir/cache with a
// bound argument of 0, and TearDown turns it off with an empty name.
struct Cache : testing::Test {
    TTempDir Dir;
    std::string Folder = Dir.Path("cache");
    std::string Rec = Dir.Path("rec.rmd");

    void SetUp() override { tt_set_cache(Folder.c_str(), 0); }
    void TearDown() override { tt_set_cache("", 0); }

    // The answers of a pass over the recording, the cache turned off for it.
    TAnswers Fresh(const std::string& Name, bool Whole = false) {
        // The open happens with the cache off, and the cache is turned back on before Answers. So
        // no entry is written, and H.Read of at least the file size confirms a full pass.
        tt_set_cache("", 0);
        THandle H(Name);
        tt_set_cache(Folder.c_str(), 0);
        EXPECT_EQ(H.Status, TT_OK) << tt_last_error();
        EXPECT_GE(H.Read, FileSize(Name));
        return Answers(H.R, Whole);
    }
    static std::uint64_t FileSize(const std::string& Name) {
        struct stat St;
        // 0 for a name that cannot be stat'ed.
        return ::stat(Name.c_str(), &St) == 0 ? static_cast<std::uint64_t>(St.st_size) : 0;
    }
    // Opens Name and says whether its index came from the cache; its answers must be Expected.
    bool OpenedFromCache(const std::string& Name, const TAnswers& Expected) {
        THandle H(Name);
        EXPECT_EQ(H.Status, TT_OK) << tt_last_error();
        EXPECT_TRUE(Answers(H.R) == Expected);
        // An entry is under 1% of its recording, and its first and last blocks are decoded
        // again; a pass reads all of it.
        if (H.Read < FileSize(Name) / 8) return true;
        EXPECT_GE(H.Read, FileSize(Name));
        return false;
    }
    // The names in the cache's folder; none while there is no folder.
    std::vector<std::string> Listed() const { return ListedIn(Folder); }
    static std::vector<std::string> ListedIn(const std::string& In) {
        return std::filesystem::is_directory(In) ? Entries(In) : std::vector<std::string>{};
    }
    std::string Entry() const {
        const std::vector<std::string> Names = Listed();
        // "" when the folder holds zero names or several, so a temporary left beside the entry
        // also gives "".
        return Names.size() == 1 ? Folder + "/" + Names[0] : std::string();
    }
};

// Runs Body in a child process and gives its exit status.
int InChild(const std::function<int()>& Body) {
    // The child leaves through _exit, so its copy of the test runner never unwinds; 100 means Body
    // threw.
    const pid_t Pid = ::fork();
    if (Pid == 0) {
        int Result = 100;
        try {
            Result = Body();
        } catch (...) {
        }
        ::_exit(Result);
    }
    int Status = 0;
    // waitpid is retried only when a signal interrupts it.
    while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gives 128 plus the signal number, as a shell reports it.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

// As root every folder is writable: an ordinary user's view needs the user.
bool DropToNobody() {
    // A non-root user already meets permissions. As root, the supplementary groups and the group
    // are dropped before the user, because after setuid the group could no longer be changed;
    // 65534 is taken as the nobody user and group.
    if (::geteuid() != 0) return true;
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return false;
    // The user's own /proc/self/io again, which a change of user makes root's.
    return ::prctl(PR_SET_DUMPABLE, 1) == 0;
}

} // namespace

TEST_F(Cache, AnUnchangedRecordingIsServedFromItsOneEntryWithEveryAnswerTheSame) {
    Place(Rec, Mixed());
    // Both runs happen with the cache off, so neither may leave anything in the folder, as checked
    // next.
    const TAnswers Expected = Fresh(Rec, true), Some = Fresh(Rec);
    EXPECT_EQ(Listed(), std::vector<std::string>{}) << "the cache was off";
    EXPECT_FALSE(OpenedFromCache(Rec, Some));
    ASSERT_NE(Entry(), "") << "one entry, and no temporary beside it";
    EXPECT_EQ(Entry().substr(Entry().size() - 8), ".ttindex");
    EXPECT_EQ(FileMode(Entry()) & 0777, 0600);
    EXPECT_EQ(FileMode(Folder) & 0777, 0700);
    // A handle of its own, so the whole set of answers is compared and not only the slices
    // OpenedFromCache checks.
    THandle Served(Rec);
    EXPECT_LT(Served.Read, FileSize(Rec) / 8);
    EXPECT_TRUE(Answers(Served.R, true) == Expected);
    // The file's identity is the key: another name of it finds the same entry.
    ASSERT_EQ(::symlink(Rec.c_str(), Dir.Path("link.rmd").c_str()), 0);
    EXPECT_TRUE(OpenedFromCache(Dir.Path("link.rmd"), Some));
    // A new name in the file itself moves its change time: the entry is made anew.
    AfterTheClockMoved(Rec);
    ASSERT_EQ(::link(Rec.c_str(), Dir.Path("hard.rmd").c_str()), 0);
    // The hard link changes the one inode that both names share. The first open through either
    // name rebuilds, and after that Rec is served from the replacement, which takes the old
    // entry's place.
    EXPECT_FALSE(OpenedFromCache(Dir.Path("hard.rmd"), Some));
    EXPECT_TRUE(OpenedFromCache(Rec, Some));
    EXPECT_EQ(Listed().size(), 1u);
}

// Each case starts from an empty folder and a freshly made entry, then changes the recording in a
// way that keeps some of its size, times or name. The open that follows must make a pass, and the
// one after it must be served.
TEST_F(Cache, AChangedRecordingIsIndexedAgainAndItsEntryReplaced) {
    const std::string Other = Dir.Path("other.rmd"), Ref = Dir.Path("ref");
    struct TCase {
        const char* Name;
        std::function<void()> Change;
        bool AnotherFile = false; // whose entry is another, beside the one of the file that went
    };
    const std::vector<TCase> Cases = {
        {"rewritten in place, the same size, another time",
         [&] {
             Place(Rec, Altered(50));
             // The same size as Mixed(), but with a modification time other than the one just
             // placed.
             SetModified(Rec, -1800);
         }},
        {"grown", [&] { Place(Rec, Mixed() + Recording(5000)); }},
        {"truncated", [&] { Place(Rec, Mixed().substr(0, Mixed().size() - 20001)); }},
        {"truncated, its time kept",
         [&] {
             // Ref keeps Rec's times across a truncation by two bytes, so only the size and the
             // change time show it.
             WriteFile(Ref, "");
             TouchLike(Rec, Ref);
             ASSERT_EQ(::truncate(Rec.c_str(), static_cast<off_t>(FileSize(Rec) - 2)), 0);
             TouchLike(Ref, Rec);
         }},
        {"replaced by another of the same size and time, renamed over it",
         [&] {
             // The renamed file is another inode. Its entry is a second one beside the entry of
             // the inode that went, hence AnotherFile.
             WriteFile(Other, Altered(51));
             TouchLike(Rec, Other);
             ASSERT_EQ(::rename(Other.c_str(), Rec.c_str()), 0);
         },
         true},
        {"replaced by another of the same size and time, written over it",
         [&] {
             // Written in place, with the inode, the size and both times restored, only the change
             // time tells; AfterTheClockMoved makes sure that it differs.
             WriteFile(Ref, "");
             TouchLike(Rec, Ref);
             AfterTheClockMoved(Rec);
             WriteFile(Rec, Altered(52));
             TouchLike(Ref, Rec);
         }},
    };
    for (std::size_t I = 0; I < Cases.size(); ++I) {
        const TCase& C = Cases[I];
        SCOPED_TRACE(C.Name);
        std::filesystem::remove_all(Folder);
        Place(Rec, Mixed());
        SetModified(Rec, -3600 - static_cast<long long>(I));
        // The pass, then a served open, proving the entry exists before the change.
        EXPECT_FALSE(OpenedFromCache(Rec, Fresh(Rec)));
        ASSERT_TRUE(OpenedFromCache(Rec, Fresh(Rec)));
        const long long Before = ModifiedOf(Rec);
        C.Change();
        // A case named with "time," or "kept" must really leave the modification time unchanged,
        // to the nanosecond.
        if (std::string(C.Name).find("time,") != std::string::npos ||
            std::string(C.Name).find("kept") != std::string::npos) {
            ASSERT_EQ(ModifiedOf(Rec), Before);
        }
        // Computed again, because an altered, grown or truncated recording answers differently.
        const TAnswers Now = Fresh(Rec);
        EXPECT_FALSE(OpenedFromCache(Rec, Now)) << "served from the stale entry";
        EXPECT_TRUE(OpenedFromCache(Rec, Now)) << "the new entry";
        EXPECT_EQ(Listed().size(), C.AnotherFile ? 2u : 1u);
    }
}

TEST_F(Cache, ABrokenEntryIsIgnoredAndReplaced) {
    Place(Rec, Mixed());
    const TAnswers Expected = Fresh(Rec);
    EXPECT_FALSE(OpenedFromCache(Rec, Expected));
    const std::string Name = Entry();
    ASSERT_NE(Name, "");
    // The bytes of Rec's entry as first made; every rebuilt entry below must equal them, since Rec
    // itself never changes.
    const std::string Valid = ReadFile(Name);
    // Another recording's entry, whole and valid in itself.
    const std::string Second = Dir.Path("second.rmd");
    Place(Second, Mixed(3));
    EXPECT_FALSE(OpenedFromCache(Second, Fresh(Second)));
    std::string Foreign;
    for (const std::string& E : Listed())
        if (Folder + "/" + E != Name) Foreign = ReadFile(Folder + "/" + E);
    // Foreign is a whole, valid entry whose checksum holds but which belongs to another file.
    ASSERT_NE(Foreign, "");

    struct TCase {
        std::string Name;
        std::function<void()> Break;
    };
    std::vector<TCase> Cases;
    // B is captured by value because the string it comes from dies before the case runs. Name is
    // captured by reference and outlives Cases.
    const auto Bytes = [&](const std::string& What, std::string B) {
        Cases.push_back({What, [&, B] { WriteFile(Name, B); }});
    };
    // A flipped bit in each byte of the head, then throughout the blocks and the checksum.
    std::vector<std::size_t> At;
    // Every byte of the first 160, then every 89th, then the last eight. The bit flipped is I % 8,
    // so it moves with the position; for example, byte 249 is XORed with 0x02.
    for (std::size_t I = 0; I < 160; ++I)
        At.push_back(I);
    for (std::size_t I = 160; I < Valid.size(); I += 89)
        At.push_back(I);
    for (std::size_t I = Valid.size() - 8; I < Valid.size(); ++I)
        At.push_back(I);
    for (const std::size_t I : At) {
        std::string B = Valid;
        B[I] = static_cast<char>(B[I] ^ (1 << (I % 8)));
        Bytes("bit flipped at " + std::to_string(I), B);
    }
    for (const std::size_t Length :
         {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{40}, Valid.size() / 2,
          Valid.size() - 8, Valid.size() - 1})
        Bytes("cut to " + std::to_string(Length), Valid.substr(0, Length));
    Bytes("one byte more", Valid + "x");
    Bytes("a block of zeros more", Valid + std::string(68, '\0'));
    Bytes("a text", "not an index\n");
    Bytes("another recording's entry", Foreign);
    // The link must not be followed. The entry is made anew as a regular file, and kept, the
    // link's target, keeps its bytes, as checked after the loop.
    Cases.push_back({"a link to the entry as it was", [&] {
                         WriteFile(Dir.Path("kept"), Valid);
                         ASSERT_EQ(::symlink(Dir.Path("kept").c_str(), Name.c_str()), 0);
                     }});
    Cases.push_back(
        {"a link to the recording", [&] { ASSERT_EQ(::symlink(Rec.c_str(), Name.c_str()), 0); }});
    Cases.push_back({"a pipe", [&] { ASSERT_EQ(::mkfifo(Name.c_str(), 0600), 0); }});

    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ::unlink(Name.c_str());
        C.Break();
        // Every broken form costs a pass and is replaced.
        EXPECT_FALSE(OpenedFromCache(Rec, Expected));
        // Made anew: the same bytes, a file of its own.
        struct stat St;
        ASSERT_EQ(::lstat(Name.c_str(), &St), 0);
        EXPECT_TRUE(S_ISREG(St.st_mode));
        EXPECT_TRUE(ReadFile(Name) == Valid);
        EXPECT_TRUE(OpenedFromCache(Rec, Expected));
    }
    EXPECT_EQ(ReadFile(Dir.Path("kept")), Valid) << "a link's target is never written";
    // Rec's entry and the second recording's.
    EXPECT_EQ(Listed().size(), 2u) << "no temporary left";
}

TEST_F(Cache, AFolderInTheEntrysPlaceStaysAndEveryOpenMakesAPass) {
    Place(Rec, Mixed());
    const TAnswers Expected = Fresh(Rec);
    EXPECT_FALSE(OpenedFromCache(Rec, Expected));
    const std::string Name = Entry();
    // The entry is swapped for a folder holding a file; neither the folder nor its content may be
    // removed or written, and each open makes a pass.
    ASSERT_EQ(::unlink(Name.c_str()), 0);
    ASSERT_EQ(::mkdir(Name.c_str(), 0700), 0);
    WriteFile(Name + "/inside", "x");
    EXPECT_FALSE(OpenedFromCache(Rec, Expected));
    EXPECT_FALSE(OpenedFromCache(Rec, Expected));
    EXPECT_EQ(ReadFile(Name + "/inside"), "x");
    EXPECT_EQ(Listed().size(), 1u);
}

TEST_F(Cache, AWellFormedEntryWhoseFieldsCannotBeTheRecordingsIsIgnored) {
    Place(Rec, Mixed());
    const TAnswers Expected = Fresh(Rec);
    EXPECT_FALSE(OpenedFromCache(Rec, Expected));
    const std::string Name = Entry();
    const std::string Valid = ReadFile(Name);
    // The recording's current state, against which the entry is decoded exactly as an open would
    // check it.
    TFileState State;
    ASSERT_TRUE(SystemFileApi().FileState(Rec, State));
    TIndexParts Parts;
    ASSERT_TRUE(DecodeIndex(Valid, State, Parts));
    ASSERT_GT(Parts.Blocks.size(), 40u);
    // Half the byte count, the bound against which block positions and record counts are judged.
    const std::uint64_t Words = Parts.Facts.Bytes / 2;

    struct TCase {
        const char* Name;
        std::function<void(TFileState&, TIndexParts&)> Forge;
        bool OnlyTheFileTells = false;
    };
    const std::vector<TCase> Cases = {
        {"another file's key", [](TFileState& S, TIndexParts&) { S.Key += "0"; }},
        {"another size", [](TFileState& S, TIndexParts&) { S.Size += 2; }},
        {"another modification time", [](TFileState& S, TIndexParts&) { S.Modified -= 1; }},
        {"another change time", [](TFileState& S, TIndexParts&) { S.Changed += 1; }},
        {"a block's words past the end",
         [&](TFileState&, TIndexParts& P) { P.Blocks.back().Word = Words - 10; }},
        {"a block's words far past the end",
         [&](TFileState&, TIndexParts& P) { P.Blocks[3].Word = ~0ULL - 5; }},
        {"blocks out of order",
         [](TFileState&, TIndexParts& P) { std::swap(P.Blocks[5].Word, P.Blocks[6].Word); }},
        {"blocks closer than their samples",
         [](TFileState&, TIndexParts& P) { P.Blocks[9].Word = P.Blocks[8].Word + 100; }},
        {"a block fewer", [](TFileState&, TIndexParts& P) { P.Blocks.pop_back(); }},
        {"a block more", [](TFileState&, TIndexParts& P) { P.Blocks.push_back(P.Blocks.back()); }},
        {"more samples than words",
         [&](TFileState&, TIndexParts& P) {
             P.Facts.Samples = Words + 1;
             // Ceiling division: enough blocks of 8192 for the larger sample count, so that count
             // and blocks agree with each other.
             P.Blocks.resize((Words + 1 + 8191) / 8192, P.Blocks.back());
         }},
        // What only the file tells: its ends are decoded again.
        {"a sample more than the file holds",
         [](TFileState&, TIndexParts& P) { P.Facts.Samples += 1; }, true},
        {"a block's worth of samples more",
         [](TFileState&, TIndexParts& P) {
             P.Facts.Samples += 8192;
             P.Blocks.push_back(P.Blocks.back());
             P.Blocks.back().Word += 8192;
         }},
        {"a sample fewer than the file holds",
         [](TFileState&, TIndexParts& P) { P.Facts.Samples -= 1; }, true},
        {"the first block a word late", [](TFileState&, TIndexParts& P) { P.Blocks[0].Word += 1; },
         true},
        {"the second block a word late", [](TFileState&, TIndexParts& P) { P.Blocks[1].Word += 1; },
         true},
        {"the last block a word late",
         [](TFileState&, TIndexParts& P) { P.Blocks.back().Word += 1; }, true},
        {"the last block's extremes",
         [](TFileState&, TIndexParts& P) {
             TBlockSummary& B = P.Blocks.back();
             B.RawMax[1] -= 1;
             // The millivolt extreme is recomputed from the forged raw one, so the entry stays
             // consistent in itself and only decoding the last block again shows the change.
             B.Max[1] = TextThousandths(B.RawMax[1], {B.Offset[1], B.Scale[1]});
         },
         true},
        {"the first block's change left out",
         [](TFileState&, TIndexParts& P) {
             // The change count and the table length are lowered together, so their totals still
             // agree.
             P.Blocks[0].Changes[0] -= 1;
             P.TableEntries[0] -= 1;
         },
         true},
        {"not cut short", [](TFileState&, TIndexParts& P) { P.Facts.Records.CutShort = 0; }, true},
        {"more records than the words hold",
         [&](TFileState&, TIndexParts& P) { P.Facts.Records.Skipped = Words / 3; }},
        {"records past any count",
         [](TFileState&, TIndexParts& P) { P.Facts.Records.OffsetA = ~0ULL; }},
        {"cut short twice", [](TFileState&, TIndexParts& P) { P.Facts.Records.CutShort = 2; }},
        {"a table entry more than the changes",
         [](TFileState&, TIndexParts& P) { P.TableEntries[0] += 1; }},
        {"a change more than the table",
         [](TFileState&, TIndexParts& P) { P.Blocks[12].Changes[1] += 1; }},
        {"no table at all", [](TFileState&, TIndexParts& P) { P.TableEntries[1] = 0; }},
        {"a block's changes more than its samples",
         [](TFileState&, TIndexParts& P) {
             P.Blocks[12].Changes[1] = 9000;
             P.TableEntries[1] += 9000;
         }},
        {"a scale no record sets",
         [](TFileState&, TIndexParts& P) { P.Blocks[2].Scale[0] = 1000.01; }},
        {"a scale not a number", [](TFileState&, TIndexParts& P) { P.Blocks[2].Scale[1] = NAN; }},
        {"a negative scale", [](TFileState&, TIndexParts& P) { P.Blocks[0].Scale[1] = -1; }},
        {"a scale past 32 bits", [](TFileState&, TIndexParts& P) { P.Blocks[0].Scale[0] = 1e300; }},
        {"least sample above the greatest",
         [](TFileState&, TIndexParts& P) {
             std::swap(P.Blocks[4].RawMin[1], P.Blocks[4].RawMax[1]);
         }},
        {"a sample 0 on channel A", [](TFileState&, TIndexParts& P) { P.Blocks[4].RawMin[0] = 0; }},
        {"millivolts not the samples'",
         [](TFileState&, TIndexParts& P) {
             for (TBlockSummary& B : P.Blocks)
                 if (B.Changes[0] == 0) {
                     B.Min[0] -= 1;
                     break;
                 }
         }},
        {"least millivolts above the greatest",
         [](TFileState&, TIndexParts& P) { P.Blocks[7].Min[1] = P.Blocks[7].Max[1] + 1; }},
        {"a calibration that came from nowhere",
         [](TFileState&, TIndexParts& P) {
             for (std::size_t K = 1; K < P.Blocks.size(); ++K)
                 if (P.Blocks[K].Changes[0] == 0 && P.Blocks[K - 1].Changes[0] == 0) {
                     // A calibration moves between two blocks with no change in either. Min and
                     // Max are recomputed to match, so only continuity between blocks can show it.
                     P.Blocks[K].Offset[0] = static_cast<std::int16_t>(P.Blocks[K].Offset[0] + 1);
                     P.Blocks[K].Min[0] = TextThousandths(
                         P.Blocks[K].RawMin[0], {P.Blocks[K].Offset[0], P.Blocks[K].Scale[0]});
                     P.Blocks[K].Max[0] = TextThousandths(
                         P.Blocks[K].RawMax[0], {P.Blocks[K].Offset[0], P.Blocks[K].Scale[0]});
                     return;
                 }
             ADD_FAILURE() << "no two blocks without a change";
         }},
    };
    // Re-encoding the unforged parts must decode, so any refusal below comes from the forgery
    // alone.
    ASSERT_TRUE(DecodeIndex(EncodeIndex(State, Parts.Facts, Parts.Blocks, Parts.TableEntries),
                            State, Parts))
        << "the unforged entry";
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFileState S = State;
        TIndexParts P = Parts;
        C.Forge(S, P);
        const std::string Forged = EncodeIndex(S, P.Facts, P.Blocks, P.TableEntries);
        TIndexParts Out;
        // Decoded against the true State while the forged state went into the encoding. Cases
        // marked OnlyTheFileTells pass this check; only reading the recording's ends can refuse
        // them.
        EXPECT_EQ(DecodeIndex(Forged, State, Out), C.OnlyTheFileTells);
        WriteFile(Name, Forged);
        EXPECT_FALSE(OpenedFromCache(Rec, Expected));
        // The rebuilt entry equals the first one byte for byte.
        EXPECT_TRUE(ReadFile(Name) == Valid);
    }
}

TEST_F(Cache, AFolderThatCannotBeWrittenCostsOnlySpeed) {
    Place(Rec, Mixed());
    const TAnswers Expected = Fresh(Rec);
    // The test folder is opened to others so that nobody can reach Folder and shut, both 0555 and
    // not writable to that user. The two cases with a plain file need no other user.
    ASSERT_EQ(::chmod(Dir.Path("").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Folder.c_str(), 0555), 0);
    ASSERT_EQ(::mkdir(Dir.Path("shut").c_str(), 0555), 0);
    WriteFile(Dir.Path("plain"), "a file, no folder");
    struct TCase {
        const char* Name;
        std::string Folder;
        bool AsNobody;
    };
    const std::vector<TCase> Cases = {
        {"a folder not writable", Folder, true},
        {"a folder that cannot be made", Dir.Path("shut") + "/cache", true},
        {"a file in the folder's place", Dir.Path("plain"), false},
        {"below a file", Dir.Path("plain") + "/cache", false},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // 1: an open failed; 2: its answers were wrong; 3: a message was left; 4: no user.
        const int Result = InChild([&] {
            if (C.AsNobody && !DropToNobody()) return 4;
            tt_set_cache(C.Folder.c_str(), 0);
            for (int I = 0; I < 2; ++I) {
                THandle H(Rec);
                if (H.Status != TT_OK) return 1;
                if (!(Answers(H.R) == Expected) || H.Read < FileSize(Rec)) return 2;
                // An unwritable cache may cost only speed: no message may be left behind.
                if (tt_last_error()[0] != '\0') return 3;
            }
            return 0;
        });
        EXPECT_EQ(Result, 0);
    }
    EXPECT_EQ(Listed(), std::vector<std::string>{});
    EXPECT_FALSE(FileExists(Dir.Path("shut") + "/cache"));
    EXPECT_EQ(ReadFile(Dir.Path("plain")), "a file, no folder");
}

TEST_F(Cache, AFullDiskLeavesNoEntryAndNoTemporary) {
    Place(Rec, Mixed());
    const TAnswers Expected = Fresh(Rec);
    // Writes past 4 KiB fail with EFBIG, as on a disk that filled up during the entry.
    const int Result = InChild([&] {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit Limit = {4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0) return 4;
        for (int I = 0; I < 2; ++I) {
            THandle H(Rec);
            if (H.Status != TT_OK) return 1;
            if (!(Answers(H.R) == Expected) || H.Read < FileSize(Rec)) return 2;
        }
        return 0;
    });
    EXPECT_EQ(Result, 0);
    // Neither an entry nor a temporary is left after the failed writes.
    EXPECT_EQ(Listed(), std::vector<std::string>{});
    // The disk has room again.
    EXPECT_FALSE(OpenedFromCache(Rec, Expected));
    EXPECT_TRUE(OpenedFromCache(Rec, Expected));
}

namespace {
// Where the children of the next test stand: each says it is indexing, then waits for the word.
int Ready[2], Go[2];
// On the first progress call before the end, it reports once on Ready and then blocks reading Go.
// The parent never writes to Go; it closes its write end, which makes every child's read return at
// once. Met is per process, since each child gets its own copy.
int MeetTheOthers(void*, std::uint64_t Done, std::uint64_t Total) {
    static bool Met = false;
    if (Done < Total && !Met) {
        Met = true;
        char C = 'r';
        if (::write(Ready[1], &C, 1) != 1) return 1;
        ::read(Go[0], &C, 1);
    }
    return 0;
}
} // namespace

TEST_F(Cache, ProcessesIndexingOneRecordingAtOnceAllSucceedAndLeaveOneValidEntry) {
    Place(Rec, Mixed());
    const TAnswers Expected = Fresh(Rec);
    ASSERT_EQ(::pipe(Ready), 0);
    ASSERT_EQ(::pipe(Go), 0);
    const int Children = 4;
    std::vector<pid_t> Pids;
    for (int I = 0; I < Children; ++I) {
        const pid_t Pid = ::fork();
        ASSERT_GE(Pid, 0);
        // Each child closes the ends it does not use. Go's write end is then held only by the
        // parent, and closing it releases every child.
        if (Pid == 0) {
            ::close(Ready[0]);
            ::close(Go[1]);
            THandle H(Rec, MeetTheOthers);
            ::_exit(H.Status != TT_OK ? 1 : !(Answers(H.R) == Expected) ? 2 : 0);
        }
        Pids.push_back(Pid);
    }
    ::close(Ready[1]);
    ::close(Go[0]);
    // Every child is inside its pass before any may go on to write its entry.
    int Met = 0;
    struct pollfd Wait = {Ready[0], POLLIN, 0};
    // Waits up to a minute for each report; a timeout or a closed pipe ends the count early.
    while (Met<Children&& ::poll(&Wait, 1, 60000)> 0) {
        char C;
        if (::read(Ready[0], &C, 1) != 1) break;
        ++Met;
    }
    EXPECT_EQ(Met, Children);
    ::close(Go[1]);
    ::close(Ready[0]);
    for (const pid_t Pid : Pids) {
        int Status = 0;
        ASSERT_EQ(::waitpid(Pid, &Status, 0), Pid);
        EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
    }
    ASSERT_NE(Entry(), "") << "one entry, no temporary";
    TFileState State;
    TIndexParts Parts;
    ASSERT_TRUE(SystemFileApi().FileState(Rec, State));
    // Whichever child's entry was left in place, it must decode against the recording's current
    // state.
    EXPECT_TRUE(DecodeIndex(ReadFile(Entry()), State, Parts));
    EXPECT_TRUE(OpenedFromCache(Rec, Expected));
}

TEST_F(Cache, WhatIsIndexedEachTime) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        long long Modified; // seconds from now
    };
    // Under 1 MiB, modified a moment ago, or modified in the future: each open makes a pass and
    // nothing is written.
    const std::vector<TCase> Cases = {
        {"a recording under 1 MiB", Recording(500 * 1024), -3600},
        {"one modified a moment ago", Mixed(), 0},
        {"one modified in the future", Mixed(), 3600},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        WriteFile(Rec, C.Bytes);
        SetModified(Rec, C.Modified);
        const TAnswers Expected = Fresh(Rec);
        EXPECT_FALSE(OpenedFromCache(Rec, Expected));
        EXPECT_FALSE(OpenedFromCache(Rec, Expected));
        EXPECT_EQ(Listed(), std::vector<std::string>{});
    }
    // Once settled it is cached.
    SetModified(Rec, -3);
    EXPECT_FALSE(OpenedFromCache(Rec, Fresh(Rec)));
    EXPECT_TRUE(OpenedFromCache(Rec, Fresh(Rec)));
}

TEST_F(Cache, TurnedOffItNeitherReadsNorWrites) {
    Place(Rec, Mixed());
    const TAnswers Expected = Fresh(Rec);
    EXPECT_FALSE(OpenedFromCache(Rec, Expected));
    const std::string Kept = ReadFile(Entry());
    // HOME and XDG_CACHE_HOME point at folders that do not exist. A cache turned off must not
    // create them, nor read or change the entry already there.
    const int Result = InChild([&] {
        ::setenv("XDG_CACHE_HOME", Dir.Path("xdg").c_str(), 1);
        ::setenv("HOME", Dir.Path("home").c_str(), 1);
        tt_set_cache("", 0);
        for (int I = 0; I < 2; ++I) {
            THandle H(Rec);
            if (H.Status != TT_OK || !(Answers(H.R) == Expected)) return 1;
            if (H.Read < FileSize(Rec)) return 2;
        }
        return 0;
    });
    EXPECT_EQ(Result, 0);
    EXPECT_FALSE(FileExists(Dir.Path("xdg")));
    EXPECT_FALSE(FileExists(Dir.Path("home")));
    EXPECT_EQ(ReadFile(Entry()), Kept);
}

TEST_F(Cache, TheDefaultFolderIsTheUsersCacheFolder) {
    Place(Rec, Mixed());
    const TAnswers Expected = Fresh(Rec);
    struct TCase {
        const char* Xdg; // null: unset
        std::string Expected;
    };
    const std::vector<TCase> Cases = {
        {"xdg", Dir.Path("home") + "/.cache/tracetext"}, // a relative one is no folder
        {nullptr, Dir.Path("home") + "/.cache/tracetext"},
        {"", Dir.Path("home") + "/.cache/tracetext"},
        {"ABSOLUTE", Dir.Path("xdg/deeper") + "/tracetext"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Xdg ? C.Xdg : "unset");
        std::filesystem::remove_all(Dir.Path("home"));
        std::filesystem::remove_all(Dir.Path("xdg"));
        std::filesystem::create_directory(Dir.Path("home"));
        const int Result = InChild([&] {
            ::setenv("HOME", Dir.Path("home").c_str(), 1);
            if (C.Xdg == nullptr)
                ::unsetenv("XDG_CACHE_HOME");
            else
                ::setenv("XDG_CACHE_HOME",
                         std::string(C.Xdg) == "ABSOLUTE" ? Dir.Path("xdg/deeper").c_str() : C.Xdg,
                         1);
            // A null folder asks for the default, which is read from the child's environment.
            tt_set_cache(nullptr, 0);
            THandle H(Rec);
            return H.Status == TT_OK && Answers(H.R) == Expected ? 0 : 1;
        });
        EXPECT_EQ(Result, 0);
        EXPECT_EQ(ListedIn(C.Expected).size(), 1u);
        // The folder is made with mode 0700 and holds the one entry.
        EXPECT_EQ(FileMode(C.Expected) & 0777, 0700);
    }
}

TEST_F(Cache, TheLeastRecentlyUsedEntriesGoFirstToKeepWithinTheBound) {
    const std::vector<std::string> Recs = {Dir.Path("r0.rmd"), Dir.Path("r1.rmd"),
                                           Dir.Path("r2.rmd"), Dir.Path("r3.rmd")};
    std::vector<std::string> Names;
    std::vector<TAnswers> Expected;
    for (int I = 0; I < 4; ++I) {
        Place(Recs[I], Recording(600 * 1024, I));
        Expected.push_back(Fresh(Recs[I]));
    }
    // The first three, each entry told by the name it adds.
    for (int I = 0; I < 3; ++I) {
        const std::vector<std::string> Before = Listed();
        EXPECT_FALSE(OpenedFromCache(Recs[I], Expected[I]));
        for (const std::string& E : Listed())
            if (std::find(Before.begin(), Before.end(), E) == Before.end()) Names.push_back(E);
    }
    ASSERT_EQ(Names.size(), 3u);
    std::uint64_t Largest = 0;
    for (const std::string& N : Names)
        Largest = std::max(Largest, FileSize(Folder + "/" + N));
    // Room for three entries and a half.
    tt_set_cache(Folder.c_str(), Largest * 7 / 2);
    for (int I = 0; I < 3; ++I)
        SetModified(Folder + "/" + Names[I], -300 + 100 * I);
    // Using the oldest makes it the newest.
    EXPECT_TRUE(OpenedFromCache(Recs[0], Expected[0]));
    EXPECT_GT(ModifiedOf(Folder + "/" + Names[0]), NowNanoseconds() - 60'000'000'000LL);
    // Beside them, what the bound leaves alone: an entry being written, other files.
    const std::string Hash = Names[0].substr(0, 16);
    // An abandoned temporary two hours old goes. A recent one, an unrelated old and large file,
    // and a name with another suffix all stay.
    WriteFile(Folder + "/." + Hash + ".ttindex.abc123", "abandoned");
    SetModified(Folder + "/." + Hash + ".ttindex.abc123", -7200);
    WriteFile(Folder + "/." + Hash + ".ttindex.def456", "being written");
    WriteFile(Folder + "/notes.txt", std::string(Largest * 4, 'n'));
    WriteFile(Folder + "/" + Hash + ".ttindex.bak", "kept");
    SetModified(Folder + "/notes.txt", -9000);

    // Adding the fourth entry passes the bound, so the least recently used, Names[1], goes.
    EXPECT_FALSE(OpenedFromCache(Recs[3], Expected[3]));
    std::vector<std::string> Left = Listed();
    EXPECT_EQ(std::count(Left.begin(), Left.end(), Names[1]), 0) << "the least recently used";
    EXPECT_EQ(std::count(Left.begin(), Left.end(), Names[0]), 1);
    EXPECT_EQ(std::count(Left.begin(), Left.end(), Names[2]), 1);
    EXPECT_EQ(std::count(Left.begin(), Left.end(), "." + Hash + ".ttindex.abc123"), 0);
    EXPECT_EQ(std::count(Left.begin(), Left.end(), "." + Hash + ".ttindex.def456"), 1);
    EXPECT_EQ(std::count(Left.begin(), Left.end(), "notes.txt"), 1);
    EXPECT_EQ(std::count(Left.begin(), Left.end(), Hash + ".ttindex.bak"), 1);
    // Three entries, plus the recent temporary, notes.txt and the .bak file.
    EXPECT_EQ(Left.size(), 3u + 3u);
    std::uint64_t Total = 0;
    for (const std::string& E : Left)
        if (E.size() == 24) Total += FileSize(Folder + "/" + E);
    EXPECT_LE(Total, Largest * 7 / 2);
    EXPECT_TRUE(OpenedFromCache(Recs[0], Expected[0]));
    EXPECT_TRUE(OpenedFromCache(Recs[3], Expected[3]));
    EXPECT_FALSE(OpenedFromCache(Recs[1], Expected[1])) << "its entry went";

    // A bound below one entry: none is written, and nothing else goes.
    const std::string Small = Dir.Path("small");
    // A bound of half the largest entry leaves room for none, so every open makes a pass.
    tt_set_cache(Small.c_str(), Largest / 2);
    EXPECT_FALSE(OpenedFromCache(Recs[2], Expected[2]));
    EXPECT_FALSE(OpenedFromCache(Recs[2], Expected[2]));
    EXPECT_EQ(ListedIn(Small), std::vector<std::string>{});
}
