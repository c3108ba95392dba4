#include "library/indexcache.h"

#include "engine/numbertext.h"
#include "files/beside.h"
#include "files/fileapi.h"
#include "files/ownedfile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

namespace tracetext {

namespace {

// An entry, all numbers little-endian:
//   Magic, u32 version, u32 samples a block, u64 the entry's length,
//   u32 key length, the key, i64 size, i64 modified, i64 changed (the recording's state),
//   u64 samples, u64 x 6 records (offset A, B, scale A, B, skipped, cut short),
//   u64 x 2 table entries, u64 blocks, then each block (BlockBytes), and last u64 the checksum
//   of every byte before it.
constexpr char Magic[8] = {'\x89', 'T', 'T', 'I', 'D', 'X', '\r', '\n'};
constexpr std::uint32_t Version = 1;
constexpr std::size_t BlockBytes = 8 + 2 * 8 + 2 * 2 + 2 * 2 + 2 + 2 + 2 * 8 + 2 * 8;
constexpr std::size_t LongestKey = 1024;
// Everything but the key and the blocks.
constexpr std::size_t FixedBytes = 8 + 4 + 4 + 8 + 4 + 3 * 8 + 8 + 6 * 8 + 2 * 8 + 8 + 8;
constexpr const char* Extension = ".ttindex";
constexpr std::size_t HashDigits = 16;
constexpr std::size_t UniqueLength = 6;

// A 64-bit sum of bytes in which every change of one 8-byte word changes the result: each step
// is a bijection of the sum so far.
std::uint64_t Checksum(const unsigned char* P, std::size_t N) {
    std::uint64_t H = 0x9E3779B97F4A7C15ULL ^ N;
    const auto Step = [&H](std::uint64_t W) {
        H = (H ^ W) * 0xFF51AFD7ED558CCDULL;
        H = (H << 29) | (H >> 35);
    };
    std::size_t I = 0;
    for (; I + 8 <= N; I += 8) {
        std::uint64_t W = 0;
        for (int B = 7; B >= 0; --B)
            W = (W << 8) | P[I + static_cast<std::size_t>(B)];
        Step(W);
    }
    std::uint64_t Tail = 0;
    for (std::size_t B = N; B > I; --B)
        Tail = (Tail << 8) | P[B - 1];
    Step(Tail);
    H ^= H >> 33;
    H *= 0xC4CEB9FE1A85EC53ULL;
    return H ^ (H >> 29);
}

class TEntryWriter {
public:
    explicit TEntryWriter(std::size_t Reserve) { FBytes.reserve(Reserve); }
    void Put(std::uint64_t V, int Bytes) {
        for (int I = 0; I < Bytes; ++I)
            FBytes.push_back(static_cast<char>(static_cast<unsigned char>(V >> (8 * I))));
    }
    void U8(std::uint8_t V) { Put(V, 1); }
    void U16(std::uint16_t V) { Put(V, 2); }
    void U32(std::uint32_t V) { Put(V, 4); }
    void U64(std::uint64_t V) { Put(V, 8); }
    void I64(std::int64_t V) { Put(static_cast<std::uint64_t>(V), 8); }
    void F64(double V) {
        std::uint64_t Bits;
        std::memcpy(&Bits, &V, sizeof Bits);
        Put(Bits, 8);
    }
    void Text(const std::string& S) { FBytes += S; }
    std::string& Bytes() { return FBytes; }

private:
    std::string FBytes;
};

// Reads an entry's fields in order; once past the end every read gives 0 and Ok turns false.
class TEntryReader {
public:
    explicit TEntryReader(const std::string& Bytes) : FBytes(Bytes) {}
    bool Ok = true;
    std::uint64_t Get(int Bytes) {
        if (FBytes.size() - FAt < static_cast<std::size_t>(Bytes)) {
            Ok = false;
            return 0;
        }
        std::uint64_t V = 0;
        for (int I = Bytes - 1; I >= 0; --I)
            V = (V << 8) | static_cast<unsigned char>(FBytes[FAt + static_cast<std::size_t>(I)]);
        FAt += static_cast<std::size_t>(Bytes);
        return V;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Get(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Get(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Get(4)); }
    std::uint64_t U64() { return Get(8); }
    std::int64_t I64() { return static_cast<std::int64_t>(Get(8)); }
    double F64() {
        const std::uint64_t Bits = Get(8);
        double V;
        std::memcpy(&V, &Bits, sizeof V);
        return V;
    }
    std::string Text(std::size_t N) {
        if (FBytes.size() - FAt < N) {
            Ok = false;
            return {};
        }
        FAt += N;
        return FBytes.substr(FAt - N, N);
    }
    std::size_t Left() const { return FBytes.size() - FAt; }

private:
    const std::string& FBytes;
    std::size_t FAt = 0;
};

std::uint64_t BlocksOf(std::uint64_t Samples) {
    return (Samples + TRecording::BlockSamples - 1) / TRecording::BlockSamples;
}

// The longest entry a recording of that size can have.
std::uint64_t LongestEntry(std::uint64_t Size) {
    return FixedBytes + LongestKey + BlocksOf(Size / 2) * BlockBytes;
}

void PutBlock(TEntryWriter& W, const TBlockSummary& B) {
    W.U64(B.Word);
    for (int C = 0; C < 2; ++C) {
        W.F64(B.Scale[C]);
        W.U16(static_cast<std::uint16_t>(B.Offset[C]));
        W.U16(B.Changes[C]);
        W.U8(B.RawMin[C]);
        W.U8(B.RawMax[C]);
        W.I64(B.Min[C]);
        W.I64(B.Max[C]);
    }
}

TBlockSummary GetBlock(TEntryReader& R) {
    TBlockSummary B;
    B.Word = R.U64();
    for (int C = 0; C < 2; ++C) {
        B.Scale[C] = R.F64();
        B.Offset[C] = static_cast<std::int16_t>(R.U16());
        B.Changes[C] = R.U16();
        B.RawMin[C] = R.U8();
        B.RawMax[C] = R.U8();
        B.Min[C] = R.I64();
        B.Max[C] = R.I64();
    }
    return B;
}

// Whether a scale is one a record can set: a 32-bit value / 32.
bool RecordScale(double Scale) {
    if (!std::isfinite(Scale) || Scale < 0 || Scale > 4294967295.0 / 32) return false;
    return std::floor(Scale * 32) == Scale * 32;
}

// The facts against the recording's size: samples and records fit in its words.
bool FactsFit(const TLibraryFacts& F, const std::uint64_t (&TableEntries)[2], std::uint64_t Words) {
    const TRecordCounts& R = F.Records;
    for (const std::uint64_t N : {F.Samples, R.OffsetA, R.OffsetB, R.ScaleA, R.ScaleB, R.Skipped})
        if (N > Words) return false;
    const std::uint64_t Records = R.OffsetA + R.OffsetB + R.ScaleA + R.ScaleB + R.Skipped;
    // A whole record takes at least three words, one cut short at least one.
    if (Records > Words || R.CutShort > 1 || Records < R.CutShort ||
        F.Samples + 3 * (Records - R.CutShort) + R.CutShort > Words)
        return false;
    return TableEntries[0] >= 1 && TableEntries[0] - 1 <= R.OffsetA + R.ScaleA &&
           TableEntries[1] >= 1 && TableEntries[1] - 1 <= R.OffsetB + R.ScaleB;
}

// Block K against the recording and the block before it; Changes sums each channel's changes.
bool BlockFits(const std::vector<TBlockSummary>& Blocks, std::size_t K, std::uint64_t Samples,
               std::uint64_t Words, std::uint64_t (&Changes)[2]) {
    const TBlockSummary& B = Blocks[K];
    const std::uint64_t First = K * TRecording::BlockSamples;
    const std::uint64_t Held = std::min(TRecording::BlockSamples, Samples - First);
    // Its data words lie in the file, each block's after the last one's.
    if (B.Word > Words || Held > Words - B.Word) return false;
    if (K > 0 && B.Word < Blocks[K - 1].Word + TRecording::BlockSamples) return false;
    for (int C = 0; C < 2; ++C) {
        if (!RecordScale(B.Scale[C])) return false;
        // The first sample of the recording is no change.
        if (B.Changes[C] > Held - (K == 0 ? 1 : 0)) return false;
        Changes[C] += B.Changes[C];
        // Channel A's samples are a data word's low byte, never 0.
        if (B.RawMin[C] > B.RawMax[C] || (C == 0 && B.RawMin[C] == 0) || B.Min[C] > B.Max[C])
            return false;
        if (B.Changes[C] != 0) continue;
        // One calibration throughout: its values are the raw extremes', and it is the one the
        // block before ended with.
        const ChannelCalibration Calibration{B.Offset[C], B.Scale[C]};
        if (B.Min[C] != TextThousandths(B.RawMin[C], Calibration) ||
            B.Max[C] != TextThousandths(B.RawMax[C], Calibration))
            return false;
        if (K > 0 && Blocks[K - 1].Changes[C] == 0 &&
            !SameCalibration(Calibration, {Blocks[K - 1].Offset[C], Blocks[K - 1].Scale[C]}))
            return false;
    }
    return true;
}

long long Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::mutex PlaceLock;
std::optional<std::string> ChosenFolder;
std::uint64_t ChosenLimit = 0;

bool MakeFolders(const std::string& Folder, int Depth = 0) {
    TFileApi& Api = FileApi();
    if (Api.IsFolder(Folder)) return true;
    const std::string Parent = FolderOf(Folder);
    if (Depth > 64 || (Parent != Folder && !MakeFolders(Parent, Depth + 1))) return false;
    return Api.MakeFolder(Folder) == 0 || Api.IsFolder(Folder);
}

// Hex digits of a key's hash at At, and the extension after them.
bool IsHashName(const std::string& Name, std::size_t At) {
    if (Name.size() < At + HashDigits) return false;
    for (std::size_t I = At; I < At + HashDigits; ++I)
        if (!((Name[I] >= '0' && Name[I] <= '9') || (Name[I] >= 'a' && Name[I] <= 'f')))
            return false;
    return Name.compare(At + HashDigits, std::strlen(Extension), Extension) == 0;
}

// "HASH.ttindex", an entry.
bool IsEntryName(const std::string& Name) {
    return Name.size() == HashDigits + std::strlen(Extension) && IsHashName(Name, 0);
}

// ".HASH.ttindex.LETTERS", an entry being written.
bool IsTemporaryName(const std::string& Name) {
    const std::size_t Base = 1 + HashDigits + std::strlen(Extension);
    if (Name.size() != Base + 1 + UniqueLength || Name[0] != '.' || !IsHashName(Name, 1) ||
        Name[Base] != '.')
        return false;
    for (std::size_t I = Base + 1; I < Name.size(); ++I)
        if (!((Name[I] >= 'a' && Name[I] <= 'z') || (Name[I] >= '0' && Name[I] <= '9')))
            return false;
    return true;
}

// Removes abandoned temporaries, then the least recently used entries but Newest until the rest
// take at most Limit bytes. Only names of the cache's own are touched.
void KeepWithin(const TCachePlace& Place, const std::string& Newest) {
    TFileApi& Api = FileApi();
    std::vector<std::string> Names;
    if (!Api.FolderEntries(Place.Folder, Names)) return;
    struct TEntry {
        long long Used;
        std::uint64_t Bytes;
        std::string Name;
    };
    std::vector<TEntry> Entries;
    std::uint64_t Total = 0;
    const long long Time = Now();
    for (const std::string& Name : Names) {
        const bool Entry = IsEntryName(Name);
        if (!Entry && !IsTemporaryName(Name)) continue;
        const std::string Path = Place.Folder + "/" + Name;
        TFileState State;
        if (!Api.IsPlainFile(Path) || !Api.FileState(Path, State)) continue;
        if (!Entry) {
            if (State.Modified < Time - AbandonedNanoseconds) Api.Remove(Path);
            continue;
        }
        Total += static_cast<std::uint64_t>(State.Size);
        if (Name != Newest)
            Entries.push_back({State.Modified, static_cast<std::uint64_t>(State.Size), Path});
    }
    std::sort(Entries.begin(), Entries.end(), [](const TEntry& A, const TEntry& B) {
        return A.Used != B.Used ? A.Used < B.Used : A.Name < B.Name;
    });
    for (const TEntry& E : Entries) {
        if (Total <= Place.Limit) break;
        if (Api.Remove(E.Name) == 0) Total -= E.Bytes;
    }
}

} // namespace

void SetCachePlace(const char* Folder, std::uint64_t Limit) {
    const std::lock_guard<std::mutex> Guard(PlaceLock);
    ChosenFolder = Folder != nullptr ? std::optional<std::string>(Folder) : std::nullopt;
    ChosenLimit = Limit;
}

TCachePlace CachePlace() {
    const std::lock_guard<std::mutex> Guard(PlaceLock);
    TCachePlace Place;
    Place.Limit = ChosenLimit != 0 ? ChosenLimit : DefaultCacheLimit;
    if (ChosenFolder) {
        Place.Folder = *ChosenFolder;
    } else {
        const std::string User = UserCacheFolder();
        if (!User.empty()) Place.Folder = User + "/tracetext";
    }
    return Place;
}

std::string EncodeIndex(const TFileState& Recording, const TLibraryFacts& Facts,
                        const std::vector<TBlockSummary>& Blocks,
                        const std::uint64_t (&TableEntries)[2]) {
    TEntryWriter W(FixedBytes + Recording.Key.size() + Blocks.size() * BlockBytes);
    W.Text(std::string(Magic, sizeof Magic));
    W.U32(Version);
    W.U32(static_cast<std::uint32_t>(TRecording::BlockSamples));
    W.U64(FixedBytes + Recording.Key.size() + Blocks.size() * BlockBytes);
    W.U32(static_cast<std::uint32_t>(Recording.Key.size()));
    W.Text(Recording.Key);
    W.I64(Recording.Size);
    W.I64(Recording.Modified);
    W.I64(Recording.Changed);
    W.U64(Facts.Samples);
    const TRecordCounts& R = Facts.Records;
    for (const std::uint64_t N : {R.OffsetA, R.OffsetB, R.ScaleA, R.ScaleB, R.Skipped, R.CutShort})
        W.U64(N);
    W.U64(TableEntries[0]);
    W.U64(TableEntries[1]);
    W.U64(Blocks.size());
    for (const TBlockSummary& B : Blocks)
        PutBlock(W, B);
    std::string& Bytes = W.Bytes();
    W.U64(Checksum(reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size()));
    return std::move(Bytes);
}

bool DecodeIndex(const std::string& Entry, const TFileState& Recording, TIndexParts& Index) {
    if (Entry.size() < FixedBytes || Entry.compare(0, sizeof Magic, Magic, sizeof Magic) != 0)
        return false;
    const std::size_t Body = Entry.size() - 8;
    TEntryReader Sum(Entry);
    Sum.Text(Body);
    if (Sum.U64() != Checksum(reinterpret_cast<const unsigned char*>(Entry.data()), Body))
        return false;
    TEntryReader R(Entry);
    R.Text(sizeof Magic);
    if (R.U32() != Version || R.U32() != TRecording::BlockSamples || R.U64() != Entry.size())
        return false;
    // The recording it was made of, in the state it had.
    const std::uint32_t KeyLength = R.U32();
    if (KeyLength > LongestKey || R.Text(KeyLength) != Recording.Key || R.I64() != Recording.Size ||
        R.I64() != Recording.Modified || R.I64() != Recording.Changed || !R.Ok)
        return false;
    TIndexParts P;
    P.Facts.Bytes = static_cast<std::uint64_t>(Recording.Size);
    P.Facts.Samples = R.U64();
    TRecordCounts& C = P.Facts.Records;
    for (std::uint64_t* N : {&C.OffsetA, &C.OffsetB, &C.ScaleA, &C.ScaleB, &C.Skipped, &C.CutShort})
        *N = R.U64();
    P.TableEntries[0] = R.U64();
    P.TableEntries[1] = R.U64();
    const std::uint64_t Words = P.Facts.Bytes / 2;
    const std::uint64_t Count = R.U64();
    if (!R.Ok || !FactsFit(P.Facts, P.TableEntries, Words) || Count != BlocksOf(P.Facts.Samples) ||
        R.Left() != Count * BlockBytes + 8)
        return false;
    P.Blocks.reserve(static_cast<std::size_t>(Count));
    std::uint64_t Changes[2] = {0, 0};
    for (std::size_t K = 0; K < Count; ++K) {
        P.Blocks.push_back(GetBlock(R));
        if (!BlockFits(P.Blocks, K, P.Facts.Samples, Words, Changes)) return false;
    }
    if (!R.Ok || Changes[0] + 1 != P.TableEntries[0] || Changes[1] + 1 != P.TableEntries[1])
        return false;
    Index = std::move(P);
    return true;
}

std::string EntryName(const std::string& Folder, const std::string& Key) {
    // FNV-1a of the key.
    std::uint64_t H = 0xCBF29CE484222325ULL;
    for (const char C : Key)
        H = (H ^ static_cast<unsigned char>(C)) * 0x100000001B3ULL;
    const char* const Digits = "0123456789abcdef";
    std::string Hex(HashDigits, '0');
    for (std::size_t I = 0; I < HashDigits; ++I)
        Hex[HashDigits - 1 - I] = Digits[(H >> (4 * I)) & 15];
    return Folder + "/" + Hex + Extension;
}

bool LoadIndex(const TCachePlace& Place, const TFileState& Recording, TIndexParts& Index) {
    TFileApi& Api = FileApi();
    const std::string Name = EntryName(Place.Folder, Recording.Key);
    // No link, folder, device or pipe: only a file of its own, which opens and reads at once.
    if (!Api.IsPlainFile(Name)) return false;
    TOwnedFile File(Api.OpenRead(Name));
    if (!File) return false;
    const long long Size = Api.Size(File.Get());
    if (Size <= 0 ||
        static_cast<std::uint64_t>(Size) > LongestEntry(static_cast<std::uint64_t>(Recording.Size)))
        return false;
    std::string Bytes(static_cast<std::size_t>(Size), '\0');
    if (Api.ReadAt(File.Get(), 0, Bytes.data(), Bytes.size()) != Size) return false;
    File.Reset();
    if (!DecodeIndex(Bytes, Recording, Index)) return false;
    Api.Touch(Name);
    return true;
}

void StoreIndex(const TCachePlace& Place, const TFileState& Recording, const std::string& Entry) {
    if (Place.Folder.empty() || Entry.size() > Place.Limit || !MakeFolders(Place.Folder)) return;
    const std::string Final = EntryName(Place.Folder, Recording.Key);
    TBesideRule Rule;
    Rule.TemporaryName = [](const std::string& Name) {
        return FolderOf(Name) + "/." + BaseOf(Name) + "." + RandomLetters(UniqueLength);
    };
    // What the recording holds is the user's business alone.
    Rule.Mode = 0600;
    std::string Temp;
    const int Fd = CreateBeside(Final, Rule, Temp);
    if (Fd < 0) return;
    if (FileApi().Write(Fd, Entry.data(), Entry.size()) < 0) {
        DiscardBeside(Fd, Temp);
        return;
    }
    if (ReplaceBeside(Fd, Temp, Final, false) != 0) return;
    KeepWithin(Place, BaseOf(Final));
}

} // namespace tracetext
