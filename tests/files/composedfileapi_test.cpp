// A layer made of parts: each call reaches its own part with its arguments, and a test that
// fakes the streams alone still meets the system's names.
#include "files/composedfileapi.h"
#include "support/testsupport.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace tracetext;
using namespace tracetext::test;

namespace {

// What each fake was asked, as "Part.Call arguments"; every call answers with Result.
struct TCallLog {
    // Calls keeps one text per call in call order; Result is what every fake returns, so a test
    // can change the answer between rounds.
    std::vector<std::string> Calls;
    int Result = 0;
    int Log(const std::string& Call) {
        Calls.push_back(Call);
        return Result;
    }
    // Calls that answer with a string give Result as decimal text, so every case compares against
    // std::to_string(Result).
    std::string Text(const std::string& Call) { return std::to_string(Log(Call)); }
};

// Written buffers are logged as their bytes, so a case can check what was written and not only its
// length.
std::string Arg(const void* Buffer, std::size_t Count) {
    return std::string(static_cast<const char*>(Buffer), Count);
}

// Each override logs "Streams." with its name and arguments; the read buffers are ignored. Bool
// answers are Result != 0, so Result 1 and 0 map to "1" and "0".
class TLoggedStreams : public TFileStreams {
public:
    explicit TLoggedStreams(TCallLog& L) : FLog(L) {}
    int OpenRead(const std::string& N) override { return FLog.Log("Streams.OpenRead " + N); }
    long long Read(int Fd, void*, std::size_t Count) override {
        return FLog.Log("Streams.Read " + std::to_string(Fd) + " " + std::to_string(Count));
    }
    long long ReadAt(int Fd, long long At, void*, std::size_t Count) override {
        return FLog.Log("Streams.ReadAt " + std::to_string(Fd) + " " + std::to_string(At) + " " +
                        std::to_string(Count));
    }
    long long Size(int Fd) override { return FLog.Log("Streams.Size " + std::to_string(Fd)); }
    long long Position(int Fd) override {
        return FLog.Log("Streams.Position " + std::to_string(Fd));
    }
    int Create(const std::string& N) override { return FLog.Log("Streams.Create " + N); }
    long long Write(int Fd, const void* B, std::size_t Count) override {
        return FLog.Log("Streams.Write " + std::to_string(Fd) + " " + Arg(B, Count));
    }
    long long WriteAt(int Fd, long long At, const void* B, std::size_t Count) override {
        return FLog.Log("Streams.WriteAt " + std::to_string(Fd) + " " + std::to_string(At) + " " +
                        Arg(B, Count));
    }
    int Close(int Fd) override { return FLog.Log("Streams.Close " + std::to_string(Fd)); }
    bool SameFile(int Fd, const std::string& N) override {
        return FLog.Log("Streams.SameFile " + std::to_string(Fd) + " " + N) != 0;
    }

private:
    TCallLog& FLog;
};

// The fakes that fill an out-parameter (FileState, FileStateOf, FolderEntries) set it before
// answering, so a case can tell whether the composed layer hands it back to the caller.
class TLoggedNames : public TFileNames {
public:
    explicit TLoggedNames(TCallLog& L) : FLog(L) {}
    int CreateTemporary(const std::string& F, const std::string& T, int Mode) override {
        return FLog.Log("Names.CreateTemporary " + F + " " + T + " " + std::to_string(Mode));
    }
    int Rename(const std::string& F, const std::string& T) override {
        return FLog.Log("Names.Rename " + F + " " + T);
    }
    int CheckReplaceable(const std::string& N) override {
        return FLog.Log("Names.CheckReplaceable " + N);
    }
    int Remove(const std::string& N) override { return FLog.Log("Names.Remove " + N); }
    bool Exists(const std::string& N) override { return FLog.Log("Names.Exists " + N) != 0; }
    bool IsPlainFile(const std::string& N) override {
        return FLog.Log("Names.IsPlainFile " + N) != 0;
    }
    bool IsFolder(const std::string& N) override { return FLog.Log("Names.IsFolder " + N) != 0; }
    bool CanWriteFolder(const std::string& N) override {
        return FLog.Log("Names.CanWriteFolder " + N) != 0;
    }
    std::string Key(const std::string& N) override { return FLog.Text("Names.Key " + N); }
    std::string KeyOf(int Fd) override { return FLog.Text("Names.KeyOf " + std::to_string(Fd)); }
    bool FileState(const std::string& N, TFileState& State) override {
        // 11 and 12 are marks a case looks for; any other size means the layer passed the caller a
        // different TFileState.
        State.Size = 11;
        return FLog.Log("Names.FileState " + N) != 0;
    }
    bool FileStateOf(int Fd, TFileState& State) override {
        State.Size = 12;
        return FLog.Log("Names.FileStateOf " + std::to_string(Fd)) != 0;
    }
    int Touch(const std::string& N) override { return FLog.Log("Names.Touch " + N); }
    std::string PlaceKey(const std::string& N) override { return FLog.Text("Names.PlaceKey " + N); }
    std::string LinkTarget(const std::string& N) override {
        return FLog.Text("Names.LinkTarget " + N);
    }
    bool FolderEntries(const std::string& F, std::vector<std::string>& Names) override {
        Names = {"entry"};
        return FLog.Log("Names.FolderEntries " + F) != 0;
    }

private:
    TCallLog& FLog;
};

// ReadWhole always returns a value here, the Result text, so value_or("none") shows up only if the
// layer drops it.
class TLoggedSettings : public TSettingsFiles {
public:
    explicit TLoggedSettings(TCallLog& L) : FLog(L) {}
    std::optional<std::string> ReadWhole(const std::string& N) override {
        return FLog.Text("Settings.ReadWhole " + N);
    }
    bool CanReadWrite(const std::string& N) override {
        return FLog.Log("Settings.CanReadWrite " + N) != 0;
    }
    int MakeFolder(const std::string& F) override { return FLog.Log("Settings.MakeFolder " + F); }
    int ModeOf(const std::string& N) override { return FLog.Log("Settings.ModeOf " + N); }
    int SetMode(int Fd, int Mode) override {
        return FLog.Log("Settings.SetMode " + std::to_string(Fd) + " " + std::to_string(Mode));
    }
    int OpenFolder(const std::string& F) override { return FLog.Log("Settings.OpenFolder " + F); }
    int Lock(int Fd, bool Alone, bool Wait) override {
        return FLog.Log("Settings.Lock " + std::to_string(Fd) + " " + std::to_string(Alone) + " " +
                        std::to_string(Wait));
    }
    int Sync(int Fd) override { return FLog.Log("Settings.Sync " + std::to_string(Fd)); }

private:
    TCallLog& FLog;
};

// One call of the whole layer, its answer as text.
struct TCase {
    // Expected is the one log line the call must produce; Call returns the call's answer as text.
    std::string Expected;
    std::function<std::string(TFileApi&)> Call;
};

std::string Yes(bool B) {
    return B ? "1" : "0";
}

// Built once as a function-local static. Modes written in octal are logged in decimal: 0600 is 384
// and 0644 is 420.
const std::vector<TCase>& Cases() {
    static const std::vector<TCase> All = {
        {"Streams.OpenRead in", [](TFileApi& A) { return std::to_string(A.OpenRead("in")); }},
        {"Streams.Read 3 8",
         [](TFileApi& A) {
             char B[8];
             return std::to_string(A.Read(3, B, sizeof B));
         }},
        {"Streams.ReadAt 3 100 8",
         [](TFileApi& A) {
             char B[8];
             return std::to_string(A.ReadAt(3, 100, B, sizeof B));
         }},
        {"Streams.Size 3", [](TFileApi& A) { return std::to_string(A.Size(3)); }},
        {"Streams.Position 4", [](TFileApi& A) { return std::to_string(A.Position(4)); }},
        {"Streams.Create out", [](TFileApi& A) { return std::to_string(A.Create("out")); }},
        {"Streams.Write 5 abc", [](TFileApi& A) { return std::to_string(A.Write(5, "abc", 3)); }},
        {"Streams.WriteAt 5 40 de",
         [](TFileApi& A) { return std::to_string(A.WriteAt(5, 40, "de", 2)); }},
        {"Streams.Close 6", [](TFileApi& A) { return std::to_string(A.Close(6)); }},
        {"Streams.SameFile 3 in", [](TFileApi& A) { return Yes(A.SameFile(3, "in")); }},
        {"Names.CreateTemporary out out.tmp 384",
         [](TFileApi& A) { return std::to_string(A.CreateTemporary("out", "out.tmp", 0600)); }},
        {"Names.Rename a b", [](TFileApi& A) { return std::to_string(A.Rename("a", "b")); }},
        {"Names.CheckReplaceable b",
         [](TFileApi& A) { return std::to_string(A.CheckReplaceable("b")); }},
        {"Names.Remove c", [](TFileApi& A) { return std::to_string(A.Remove("c")); }},
        {"Names.Exists d", [](TFileApi& A) { return Yes(A.Exists("d")); }},
        {"Names.IsPlainFile e", [](TFileApi& A) { return Yes(A.IsPlainFile("e")); }},
        {"Names.IsFolder f", [](TFileApi& A) { return Yes(A.IsFolder("f")); }},
        {"Names.CanWriteFolder g", [](TFileApi& A) { return Yes(A.CanWriteFolder("g")); }},
        {"Names.Key h", [](TFileApi& A) { return A.Key("h"); }},
        {"Names.KeyOf 7", [](TFileApi& A) { return A.KeyOf(7); }},
        {"Names.FileState q",
         [](TFileApi& A) {
             TFileState State;
             const bool Ok = A.FileState("q", State);
             // " lost" is appended when the size the fake set does not reach the caller, so the
             // answer no longer equals the Result text.
             return Yes(Ok) + (State.Size == 11 ? "" : " lost");
         }},
        {"Names.FileStateOf 11",
         [](TFileApi& A) {
             TFileState State;
             const bool Ok = A.FileStateOf(11, State);
             return Yes(Ok) + (State.Size == 12 ? "" : " lost");
         }},
        {"Names.Touch r", [](TFileApi& A) { return std::to_string(A.Touch("r")); }},
        {"Names.PlaceKey i", [](TFileApi& A) { return A.PlaceKey("i"); }},
        {"Names.LinkTarget j", [](TFileApi& A) { return A.LinkTarget("j"); }},
        {"Names.FolderEntries k",
         [](TFileApi& A) {
             std::vector<std::string> Names;
             const bool Ok = A.FolderEntries("k", Names);
             return Yes(Ok) + (Names == std::vector<std::string>{"entry"} ? "" : " lost");
         }},
        {"Settings.ReadWhole l", [](TFileApi& A) { return A.ReadWhole("l").value_or("none"); }},
        {"Settings.CanReadWrite m", [](TFileApi& A) { return Yes(A.CanReadWrite("m")); }},
        {"Settings.MakeFolder n", [](TFileApi& A) { return std::to_string(A.MakeFolder("n")); }},
        {"Settings.ModeOf o", [](TFileApi& A) { return std::to_string(A.ModeOf("o")); }},
        {"Settings.SetMode 8 420", [](TFileApi& A) { return std::to_string(A.SetMode(8, 0644)); }},
        {"Settings.OpenFolder p", [](TFileApi& A) { return std::to_string(A.OpenFolder("p")); }},
        {"Settings.Lock 9 1 0", [](TFileApi& A) { return std::to_string(A.Lock(9, true, false)); }},
        {"Settings.Sync 10", [](TFileApi& A) { return std::to_string(A.Sync(10)); }},
    };
    return All;
}

} // namespace

// Each call of the composed layer must reach exactly one part, once, with its arguments, and
// return that part's answer. The Result values 1 and 0 make a call that returns a fixed value fail
// in one round.
TEST(ComposedFileApi, EachCallReachesItsOwnPartWithItsArgumentsAndGivesItsAnswerBack) {
    TCallLog Log;
    TLoggedStreams Streams(Log);
    TLoggedNames Names(Log);
    TLoggedSettings Settings(Log);
    TComposedFileApi Api(Streams, Names, Settings);
    // Two answers, so that a call whose answer is lost or made up cannot pass.
    for (const int Result : {1, 0}) {
        Log.Result = Result;
        for (const TCase& C : Cases()) {
            SCOPED_TRACE(C.Expected);
            // Cleared before each call, so a call that reaches two parts, or none, shows up as a
            // wrong list.
            Log.Calls.clear();
            const std::string Answer = C.Call(Api);
            EXPECT_EQ(Log.Calls, std::vector<std::string>{C.Expected});
            EXPECT_EQ(Answer, std::to_string(Result));
        }
    }
}

// With TMemoryStreams installed, stream calls read Input and fill Output instead of touching the
// disk, while name queries still see the real file system. "out" was created only in memory, so
// Exists is false, and the real file keeps its bytes.
TEST(ComposedFileApi, FakedStreamsServeTheDataWhileNamesAreTheSystems) {
    TTempDir Dir;
    WriteFile(Dir.Path("real"), "on disk");
    TMemoryStreams Memory;
    Memory.Input = "in memory";
    {
        const TScopedFileApi Installed(Memory);
        TFileApi& Api = FileApi();
        // While the scope lasts, FileApi() is the composed layer and not the system one.
        EXPECT_NE(&Api, &SystemFileApi());
        const int In = Api.OpenRead(Dir.Path("real"));
        ASSERT_GE(In, 0);
        std::string Bytes(64, '\0');
        Bytes.resize(static_cast<std::size_t>(Api.Read(In, Bytes.data(), Bytes.size())));
        EXPECT_EQ(Bytes, "in memory");
        const int Out = Api.Create(Dir.Path("out"));
        EXPECT_EQ(Api.Write(Out, "written", 7), 7);
        EXPECT_EQ(Api.Close(Out), 0);
        EXPECT_EQ(Memory.Output, "written");
        EXPECT_TRUE(Api.IsPlainFile(Dir.Path("real")));
        EXPECT_FALSE(Api.Exists(Dir.Path("out")));
    }
    // Leaving the scope puts the system layer back.
    EXPECT_EQ(&FileApi(), &SystemFileApi());
    EXPECT_EQ(ReadFile(Dir.Path("real")), "on disk");
}
