#include "library/recording.h"

#include "engine/calibrationvalues.h"
#include "engine/datarun.h"
#include "engine/numbertext.h"
#include "engine/samplerange.h"
#include "errors/errors.h"
#include "files/fileapi.h"
#include "library/indexcache.h"
#include "outputs/output.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace tracetext {

void TExtremesPair::Take(const TExtremesPair& O) {
    for (int C = 0; C < 2; ++C) {
        RawMin[C] = std::min(RawMin[C], O.RawMin[C]);
        RawMax[C] = std::max(RawMax[C], O.RawMax[C]);
        Min[C] = std::min(Min[C], O.Min[C]);
        Max[C] = std::max(Max[C], O.Max[C]);
    }
}

namespace {

// The raw extremes of each channel over a run of data words.
void RawExtremes(const std::uint16_t* Words, std::size_t N, std::uint8_t (&Low)[2],
                 std::uint8_t (&High)[2]) {
    std::uint8_t LowA = 255, HighA = 0, LowB = 255, HighB = 0;
    for (std::size_t I = 0; I < N; ++I) {
        const auto A = static_cast<std::uint8_t>(Words[I]);
        const auto B = static_cast<std::uint8_t>(Words[I] >> 8);
        LowA = A < LowA ? A : LowA;
        HighA = A > HighA ? A : HighA;
        LowB = B < LowB ? B : LowB;
        HighB = B > HighB ? B : HighB;
    }
    Low[0] = LowA;
    High[0] = HighA;
    Low[1] = LowB;
    High[1] = HighB;
}

// Folds a run's raw extremes under its calibrations into E: a value only grows with its sample
// (every scale a record sets is at least 0), so the extremes' values are the values' extremes.
void FoldRun(TExtremesPair& E, const std::uint16_t* Words, std::size_t N,
             const ChannelCalibration* const (&Calibrations)[2]) {
    if (N == 0) return;
    std::uint8_t Low[2], High[2];
    RawExtremes(Words, N, Low, High);
    for (int C = 0; C < 2; ++C) {
        E.RawMin[C] = std::min(E.RawMin[C], Low[C]);
        E.RawMax[C] = std::max(E.RawMax[C], High[C]);
        E.Min[C] = std::min(E.Min[C], TextThousandths(Low[C], *Calibrations[C]));
        E.Max[C] = std::max(E.Max[C], TextThousandths(High[C], *Calibrations[C]));
    }
}

// Takes one data word as a run of one, for sinks that only handle runs.
template <class TSink>
void AsRun(TSink& Sink, std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
           const ChannelCalibration& CalibrationB) {
    const auto Word = static_cast<std::uint16_t>(A | (B << 8));
    Sink.Run(&Word, 1, CalibrationA, CalibrationB);
}

// The decoder's two calls for a sink that handles runs alone (TSink::Run): a data word is a
// run of one, and a run ends at the first marker.
template <class TSink> struct TRunSink {
    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) {
        AsRun(static_cast<TSink&>(*this), A, B, CalibrationA, CalibrationB);
    }
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) {
        const std::size_t N = DataRunLength(Words, Count);
        static_cast<TSink&>(*this).Run(Words, N, CalibrationA, CalibrationB);
        return N;
    }
};

// The one pass of opening: block summaries, calibration changes and the samples' count.
class TIndexSink {
public:
    TIndexSink(const TBufferedFile& Reader, std::vector<TBlockSummary>& Blocks,
               std::uint64_t (&Entries)[2])
        : FReader(Reader), FBlocks(Blocks), FEntries(Entries) {}

    std::uint64_t Samples = 0;

    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) {
        FWord = FReader.WordPosition() - 1;
        AsRun(*this, A, B, CalibrationA, CalibrationB);
    }
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) {
        const std::size_t N = DataRunLength(Words, Count);
        FWord = FReader.WordPosition();
        Run(Words, N, CalibrationA, CalibrationB);
        return N;
    }

    void Run(const std::uint16_t* Words, std::size_t N, const ChannelCalibration& CalibrationA,
             const ChannelCalibration& CalibrationB) {
        const ChannelCalibration* const Calibrations[2] = {&CalibrationA, &CalibrationB};
        for (std::size_t I = 0; I < N;) {
            if (Samples % TRecording::BlockSamples == 0) Open(FWord + I, Calibrations);
            if (I == 0) Change(Calibrations);
            const std::uint64_t Left =
                TRecording::BlockSamples - Samples % TRecording::BlockSamples;
            const std::size_t Take = N - I < Left ? N - I : static_cast<std::size_t>(Left);
            std::uint8_t Low[2], High[2];
            RawExtremes(Words + I, Take, Low, High);
            for (int C = 0; C < 2; ++C) {
                FLow[C] = std::min(FLow[C], Low[C]);
                FHigh[C] = std::max(FHigh[C], High[C]);
            }
            FHasSegment = true;
            I += Take;
            Samples += Take;
            if (Samples % TRecording::BlockSamples == 0) Close();
        }
    }

    // The last block, if it holds fewer samples than a block.
    void Finish() {
        if (Samples % TRecording::BlockSamples != 0) Close();
    }

private:
    void Open(std::uint64_t Word, const ChannelCalibration* const (&Calibrations)[2]) {
        TBlockSummary S;
        S.Word = Word;
        for (int C = 0; C < 2; ++C) {
            S.Scale[C] = Calibrations[C]->Scale;
            S.Offset[C] = Calibrations[C]->Offset;
        }
        FBlocks.push_back(S);
        FBlock = TExtremesPair();
    }
    // A run's first sample: a change where its calibration is not the one before. The raw
    // extremes under the one before are then taken into the block as values.
    void Change(const ChannelCalibration* const (&Calibrations)[2]) {
        bool Changed = false;
        for (int C = 0; C < 2; ++C) {
            if (Samples != 0 && !SameCalibration(*Calibrations[C], FLast[C])) {
                ++FBlocks.back().Changes[C];
                ++FEntries[C];
                Changed = true;
            }
        }
        if (Changed || Samples == 0) Settle();
        FLast[0] = *Calibrations[0];
        FLast[1] = *Calibrations[1];
    }
    // A value only grows with its sample (every scale a record sets is at least 0), so the
    // values of the raw extremes are the extremes of the values.
    void Settle() {
        if (!FHasSegment) return;
        for (int C = 0; C < 2; ++C) {
            FBlock.RawMin[C] = std::min(FBlock.RawMin[C], FLow[C]);
            FBlock.RawMax[C] = std::max(FBlock.RawMax[C], FHigh[C]);
            FBlock.Min[C] = std::min(FBlock.Min[C], TextThousandths(FLow[C], FLast[C]));
            FBlock.Max[C] = std::max(FBlock.Max[C], TextThousandths(FHigh[C], FLast[C]));
            FLow[C] = 255;
            FHigh[C] = 0;
        }
        FHasSegment = false;
    }
    void Close() {
        Settle();
        TBlockSummary& S = FBlocks.back();
        for (int C = 0; C < 2; ++C) {
            S.RawMin[C] = FBlock.RawMin[C];
            S.RawMax[C] = FBlock.RawMax[C];
            S.Min[C] = FBlock.Min[C];
            S.Max[C] = FBlock.Max[C];
        }
    }

    const TBufferedFile& FReader;
    std::vector<TBlockSummary>& FBlocks;
    std::uint64_t (&FEntries)[2];
    std::uint64_t FWord = 0; // the number of the run's first word
    TExtremesPair FBlock;
    ChannelCalibration FLast[2];
    // The raw extremes of the samples under FLast since it came into force in this block.
    std::uint8_t FLow[2] = {255, 255}, FHigh[2] = {0, 0};
    bool FHasSegment = false;
};

// The extremes of what it is fed.
struct TExtremesSink : TRunSink<TExtremesSink> {
    TExtremesPair E;
    void Run(const std::uint16_t* Words, std::size_t N, const ChannelCalibration& CalibrationA,
             const ChannelCalibration& CalibrationB) {
        const ChannelCalibration* const Calibrations[2] = {&CalibrationA, &CalibrationB};
        FoldRun(E, Words, N, Calibrations);
    }
};

// The extremes of consecutive spans: each sample goes to the span whose edges hold it.
struct TSpansSink : TRunSink<TSpansSink> {
    const std::vector<std::uint64_t>& Edges;
    std::vector<TExtremesPair>& Out;
    std::size_t Span;   // the span the next sample falls in
    std::uint64_t Next; // its number

    void Run(const std::uint16_t* Words, std::size_t N, const ChannelCalibration& CalibrationA,
             const ChannelCalibration& CalibrationB) {
        const ChannelCalibration* const Calibrations[2] = {&CalibrationA, &CalibrationB};
        while (N > 0 && Span + 1 < Edges.size()) {
            const std::uint64_t Left = Edges[Span + 1] - Next;
            const std::size_t Take = N < Left ? N : static_cast<std::size_t>(Left);
            FoldRun(Out[Span], Words, Take, Calibrations);
            Words += Take;
            N -= Take;
            Next += Take;
            while (Span + 1 < Edges.size() && Edges[Span + 1] == Next)
                ++Span;
        }
    }
};

// The samples or millivolts of what it is fed, one channel or both interleaved, into Out.
template <class T> struct TValuesSink : TRunSink<TValuesSink<T>> {
    T* Out;
    int Channel;
    TMillivoltCache Values[2];

    T Value(int C, std::uint8_t S) {
        if constexpr (sizeof(T) == 1)
            return S;
        else
            return Values[C].Of(S);
    }
    void Run(const std::uint16_t* Words, std::size_t N, const ChannelCalibration& CalibrationA,
             const ChannelCalibration& CalibrationB) {
        Values[0].Use(CalibrationA);
        Values[1].Use(CalibrationB);
        for (std::size_t I = 0; I < N; ++I) {
            const auto A = static_cast<std::uint8_t>(Words[I]);
            const auto B = static_cast<std::uint8_t>(Words[I] >> 8);
            if (Channel != 1) *Out++ = Value(0, A);
            if (Channel != 0) *Out++ = Value(1, B);
        }
    }
};

// The changes of one channel's calibration from sample Start on, until Count are taken.
struct TChangesSink : TRunSink<TChangesSink> {
    int Channel;
    std::uint64_t Start, Wanted;
    std::uint64_t Sample; // the number of the next sample fed
    bool Seen;            // whether Last holds the calibration of the sample before
    ChannelCalibration Last;
    std::vector<TRecording::TChange>& Out;
    bool Stop = false;

    void Run(const std::uint16_t*, std::size_t N, const ChannelCalibration& CalibrationA,
             const ChannelCalibration& CalibrationB) {
        if (N == 0 || Stop) return;
        const ChannelCalibration& C = Channel == 0 ? CalibrationA : CalibrationB;
        if (Seen && !SameCalibration(C, Last) && Sample >= Start) Out.push_back({Sample, C});
        Seen = true;
        Last = C;
        Sample += N;
        if (Out.size() >= Wanted) Stop = true;
    }
};

} // namespace

TRecording::TRecording(const std::string& Name, const TProgress& Progress, const TCachePlace* Cache)
    : FName(Name) {
    TFileApi& Api = FileApi();
    if (Api.IsFolder(Name)) throw EInOutError(EISDIR);
    // Read in place, a recording needs a size and positioned reads: a pipe would block here.
    const std::string Target = FinalTarget(Name, TEndlessLinks::GiveName);
    if (Api.Exists(Target) && !Api.IsPlainFile(Target)) throw EInOutError(ESPIPE);
    FFd = Api.OpenRead(Name);
    if (FFd < 0) throw EInOutError(errno != 0 ? errno : EIO);
    try {
        FBytes = static_cast<std::uint64_t>(CheckIo(Api.Size(FFd)));
        Index(Progress, Cache);
    } catch (...) {
        Api.Close(FFd);
        throw;
    }
}

TRecording::~TRecording() {
    if (FFd >= 0) FileApi().Close(FFd);
}

void TRecording::Index(const TProgress& Progress, const TCachePlace* Cache) {
    TFileState State;
    const bool Cached = Cache != nullptr && !Cache->Folder.empty() && FBytes >= SmallestCached &&
                        FileApi().FileStateOf(FFd, State) && State.Plain &&
                        static_cast<std::uint64_t>(State.Size) == FBytes;
    TIndexParts Parts;
    if (Cached && LoadIndex(*Cache, State, Parts)) {
        FFacts = Parts.Facts;
        FBlocks = std::move(Parts.Blocks);
        std::copy(std::begin(Parts.TableEntries), std::end(Parts.TableEntries), FTableEntries);
        // The ends decoded again: where the data starts, how many samples there are, how it ends.
        if (FBlocks.empty() || (BlockHolds(0) && BlockHolds(FBlocks.size() - 1))) {
            Derive();
            if (Progress && !Progress(FBytes, FBytes)) throw EInOutError(ECANCELED);
            return;
        }
        FFacts = TLibraryFacts();
        FBlocks.clear();
        FTableEntries[0] = FTableEntries[1] = 1;
    }
    const long long Start = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    Build(Progress);
    // Only what stayed as it was through the pass, and had settled before it.
    TFileState After;
    if (!Cached || State.Modified >= Start - SettledNanoseconds ||
        !FileApi().FileStateOf(FFd, After) || !(After == State))
        return;
    try {
        StoreIndex(*Cache, State, EncodeIndex(State, FFacts, FBlocks, FTableEntries));
    } catch (...) {
        // A cache that cannot take the entry costs only the next open's pass.
    }
}

void TRecording::Build(const TProgress& Progress) {
    TBufferedFile Reader;
    bool Cancelled = false;
    if (Progress)
        Reader.FOnProgress = [&](TBufferedFile* From, std::int32_t) {
            if (!Progress(2 * From->WordPosition(), FBytes)) Cancelled = true;
        };
    Reader.OpenWindow(FFd, 0, FBytes);
    TIndexSink Sink(Reader, FBlocks, FTableEntries);
    TDecoderState State;
    BeginDecoding(Reader, State);
    DecodeRecords(Reader, State, Sink, Cancelled);
    if (Cancelled) throw EInOutError(ECANCELED);
    Sink.Finish();
    FFacts.Bytes = FBytes;
    FFacts.Samples = Sink.Samples;
    FFacts.Records = State.Records;
    if (Progress && !Progress(FBytes, FBytes)) throw EInOutError(ECANCELED);
    Derive();
}

void TRecording::Derive() {
    // Each level summarises LevelFanout entries of the one below, up to one entry.
    std::size_t Below = FBlocks.size();
    for (std::size_t L = 0; Below > LevelFanout; ++L) {
        std::vector<TExtremesPair> Level((Below + LevelFanout - 1) / LevelFanout);
        for (std::size_t I = 0; I < Below; ++I) {
            TExtremesPair E;
            if (L == 0) {
                const TBlockSummary& B = FBlocks[I];
                std::copy(std::begin(B.RawMin), std::end(B.RawMin), E.RawMin);
                std::copy(std::begin(B.RawMax), std::end(B.RawMax), E.RawMax);
                std::copy(std::begin(B.Min), std::end(B.Min), E.Min);
                std::copy(std::begin(B.Max), std::end(B.Max), E.Max);
            } else {
                E = FLevels[L - 1][I];
            }
            Level[I / LevelFanout].Take(E);
        }
        Below = Level.size();
        FLevels.push_back(std::move(Level));
    }
    for (int C = 0; C < 2; ++C) {
        std::uint64_t Before = 0;
        for (std::size_t I = 0; I < FBlocks.size(); ++I) {
            if (I % LevelFanout == 0) FChangesBefore[C].push_back(Before);
            Before += FBlocks[I].Changes[C];
        }
    }
}

bool TRecording::BlockHolds(std::size_t K) const {
    const TBlockSummary& B = FBlocks[K];
    const bool Last = K + 1 == FBlocks.size();
    const std::uint64_t Held = Last ? FFacts.Samples - K * BlockSamples : BlockSamples;
    // Small reads: a block's words and no more.
    TBufferedFile Reader(4096);
    Reader.OpenWindow(FFd, 2 * B.Word, FBytes);
    std::vector<TBlockSummary> Found;
    std::uint64_t Entries[2] = {1, 1};
    TIndexSink Sink(Reader, Found, Entries);
    TDecoderState State;
    State.Ok = true;
    State.Word = Reader.ReadWord(State.Ok);
    State.CalibrationA = {B.Offset[0], B.Scale[0]};
    State.CalibrationB = {B.Offset[1], B.Scale[1]};
    // One sample more, which opens the next block, or shows that the last is not the last.
    TSampleRange<TIndexSink> Range(Sink, 0, Held + 1);
    DecodeRecords(Reader, State, Range, Range.Done);
    Sink.Finish();
    if (Sink.Samples != (Last ? Held : Held + 1) || Found.empty() || Found[0].Word != B.Word)
        return false;
    const TBlockSummary& F = Found[0];
    for (int C = 0; C < 2; ++C) {
        if (F.RawMin[C] != B.RawMin[C] || F.RawMax[C] != B.RawMax[C] || F.Min[C] != B.Min[C] ||
            F.Max[C] != B.Max[C])
            return false;
        // Whether its first sample changed the calibration only the block before tells.
        if (F.Changes[C] != B.Changes[C] && (K == 0 || F.Changes[C] + 1 != B.Changes[C]))
            return false;
    }
    if (Last) return State.Records.CutShort == FFacts.Records.CutShort;
    const TBlockSummary& Next = FBlocks[K + 1];
    return Found.size() == 2 && Found[1].Word == Next.Word &&
           SameCalibration({Found[1].Offset[0], Found[1].Scale[0]},
                           {Next.Offset[0], Next.Scale[0]}) &&
           SameCalibration({Found[1].Offset[1], Found[1].Scale[1]},
                           {Next.Offset[1], Next.Scale[1]});
}

template <class TSink>
void TRecording::Decode(std::uint64_t From, std::uint64_t To, TSink& Sink) const {
    if (From >= To || FBlocks.empty()) return;
    const std::uint64_t K = From / BlockSamples;
    const TBlockSummary& B = FBlocks[static_cast<std::size_t>(K)];
    TBufferedFile Reader;
    Reader.OpenWindow(FFd, 2 * B.Word, FBytes);
    TDecoderState State;
    State.Ok = true;
    State.Word = Reader.ReadWord(State.Ok);
    State.CalibrationA = {B.Offset[0], B.Scale[0]};
    State.CalibrationB = {B.Offset[1], B.Scale[1]};
    TSampleRange<TSink> Range(Sink, From - K * BlockSamples, To - K * BlockSamples);
    DecodeRecords(Reader, State, Range, Range.Done);
    // A recording cut shorter since it was opened no longer holds what the index promised.
    if (!Range.Done) throw EInOutError(EIO);
}

void TRecording::ReadSamples(std::uint64_t From, std::uint64_t Count, int Channel,
                             std::uint8_t* Out) const {
    TValuesSink<std::uint8_t> Sink{{}, Out, Channel, {}};
    Decode(From, From + Count, Sink);
}

void TRecording::ReadMillivolts(std::uint64_t From, std::uint64_t Count, int Channel,
                                double* Out) const {
    auto Sink = std::make_unique<TValuesSink<double>>();
    Sink->Out = Out;
    Sink->Channel = Channel;
    Decode(From, From + Count, *Sink);
}

void TRecording::TakeLevels(std::uint64_t First, std::uint64_t Last, TExtremesPair& Into) const {
    while (First < Last) {
        // The widest summary that starts here and ends within the span.
        std::size_t Level = 0;
        std::uint64_t Width = 1;
        while (Level < FLevels.size() && First % (Width * LevelFanout) == 0 &&
               First + Width * LevelFanout <= Last) {
            Width *= LevelFanout;
            ++Level;
        }
        if (Level == 0) {
            const TBlockSummary& B = FBlocks[static_cast<std::size_t>(First)];
            TExtremesPair E;
            std::copy(std::begin(B.RawMin), std::end(B.RawMin), E.RawMin);
            std::copy(std::begin(B.RawMax), std::end(B.RawMax), E.RawMax);
            std::copy(std::begin(B.Min), std::end(B.Min), E.Min);
            std::copy(std::begin(B.Max), std::end(B.Max), E.Max);
            Into.Take(E);
        } else {
            Into.Take(FLevels[Level - 1][static_cast<std::size_t>(First / Width)]);
        }
        First += Width;
    }
}

TExtremesPair TRecording::Extremes(std::uint64_t From, std::uint64_t To) const {
    TExtremesSink Edge;
    const std::uint64_t FirstWhole = (From + BlockSamples - 1) / BlockSamples;
    const std::uint64_t EndWhole = To / BlockSamples;
    if (FirstWhole >= EndWhole) {
        Decode(From, To, Edge);
        return Edge.E;
    }
    Decode(From, FirstWhole * BlockSamples, Edge);
    TakeLevels(FirstWhole, EndWhole, Edge.E);
    Decode(EndWhole * BlockSamples, To, Edge);
    return Edge.E;
}

std::vector<TExtremesPair> TRecording::Envelope(const std::vector<std::uint64_t>& Edges) const {
    std::vector<TExtremesPair> Out(Edges.size() < 2 ? 0 : Edges.size() - 1);
    if (Out.empty()) return Out;
    std::size_t Span = 0;
    std::uint64_t At = Edges.front();
    const std::uint64_t End = Edges.back();
    auto Settle = [&] {
        while (Span + 1 < Edges.size() && Edges[Span + 1] <= At)
            ++Span;
    };
    Settle();
    while (At < End) {
        const std::uint64_t Block = At / BlockSamples;
        const std::uint64_t BlockEnd = std::min((Block + 1) * BlockSamples, FFacts.Samples);
        const std::uint64_t SpanEnd = Edges[Span + 1];
        if (At == Block * BlockSamples && BlockEnd == (Block + 1) * BlockSamples &&
            BlockEnd <= SpanEnd) {
            // Whole blocks within the span, from the summaries.
            const std::uint64_t Last = std::min(SpanEnd, FFacts.Samples) / BlockSamples;
            TakeLevels(Block, Last, Out[Span]);
            At = Last * BlockSamples;
        } else {
            // A block that an edge cuts, or the last and shorter one: decoded once.
            const std::uint64_t To = std::min(BlockEnd, End);
            TSpansSink Sink{{}, Edges, Out, Span, At};
            Decode(At, To, Sink);
            At = To;
        }
        Settle();
    }
    return Out;
}

bool TRecording::DecodeInto(std::uint64_t From, std::uint64_t To, TOutput& Output,
                            const TProgress& Progress) const {
    if (From >= To || FBlocks.empty()) return !Progress || Progress(0, 0);
    const std::uint64_t K = From / BlockSamples, Last = (To - 1) / BlockSamples;
    const TBlockSummary& B = FBlocks[static_cast<std::size_t>(K)];
    const std::uint64_t Start = 2 * B.Word;
    const std::uint64_t End =
        Last + 1 < FBlocks.size() ? 2 * FBlocks[static_cast<std::size_t>(Last + 1)].Word : FBytes;
    const std::uint64_t Total = End - Start;
    if (Progress && !Progress(0, Total)) return false;
    TSampleRange<TOutput> Range(Output, From - K * BlockSamples, To - K * BlockSamples);
    bool Cancelled = false;
    TBufferedFile Reader;
    if (Progress)
        Reader.FOnProgress = [&](TBufferedFile* R, std::int32_t) {
            const std::uint64_t Done = 2 * R->WordPosition() - Start;
            // A stop seen at a refill ends the decoding as the range's end would.
            if (!Progress(std::min(Done, Total), Total)) Cancelled = Range.Done = true;
        };
    Reader.OpenWindow(FFd, Start, FBytes);
    TDecoderState State;
    State.Ok = true;
    State.Word = Reader.ReadWord(State.Ok);
    State.CalibrationA = {B.Offset[0], B.Scale[0]};
    State.CalibrationB = {B.Offset[1], B.Scale[1]};
    DecodeRecords(Reader, State, Range, Range.Done);
    return !Cancelled && (!Progress || Progress(Total, Total));
}

bool TRecording::SameFileAs(const std::string& Name) const {
    return FileApi().SameFile(FFd, Name);
}

std::vector<TRecording::TChange> TRecording::Calibrations(int C, std::uint64_t First,
                                                          std::uint64_t Count) const {
    std::vector<TChange> Out;
    const std::uint64_t Entries = FTableEntries[C];
    if (First >= Entries) return Out;
    Count = std::min(Count, Entries - First);
    if (Count == 0) return Out;
    // Entry 0 is the calibration in force at sample 0; entry E from 1 on is change number E.
    if (First == 0) {
        const TBlockSummary* B = FBlocks.empty() ? nullptr : &FBlocks[0];
        Out.push_back(
            {0, B ? ChannelCalibration{B->Offset[C], B->Scale[C]} : ChannelCalibration{}});
        ++First;
        --Count;
    }
    if (Count == 0) return Out;
    // The block where change number First lies: the changes before it run out there.
    const std::vector<std::uint64_t>& Groups = FChangesBefore[C];
    const auto G = static_cast<std::size_t>(
        std::upper_bound(Groups.begin(), Groups.end(), First - 1) - Groups.begin() - 1);
    std::uint64_t Before = Groups[G];
    std::size_t K = G * LevelFanout;
    while (Before + FBlocks[K].Changes[C] < First)
        Before += FBlocks[K++].Changes[C];
    // From the block before, so that block K's first sample is compared with the one before it.
    const std::size_t Start = K == 0 ? 0 : K - 1;
    std::vector<TChange> Found;
    const std::uint64_t Skip = First - Before - 1;
    TChangesSink Sink{{}, C,    K * BlockSamples, Skip + Count, Start * BlockSamples, false,
                      {}, Found};
    TBufferedFile Reader;
    const TBlockSummary& B = FBlocks[Start];
    Reader.OpenWindow(FFd, 2 * B.Word, FBytes);
    TDecoderState State;
    State.Ok = true;
    State.Word = Reader.ReadWord(State.Ok);
    State.CalibrationA = {B.Offset[0], B.Scale[0]};
    State.CalibrationB = {B.Offset[1], B.Scale[1]};
    DecodeRecords(Reader, State, Sink, Sink.Stop);
    for (std::size_t I = static_cast<std::size_t>(Skip); I < Found.size(); ++I)
        Out.push_back(Found[I]);
    return Out;
}

std::size_t TRecording::IndexBytes() const {
    std::size_t Bytes = FBlocks.size() * sizeof(TBlockSummary);
    for (const auto& L : FLevels)
        Bytes += L.size() * sizeof(TExtremesPair);
    return Bytes + (FChangesBefore[0].size() + FChangesBefore[1].size()) * sizeof(std::uint64_t);
}

} // namespace tracetext
