/*
 * Answers the viewer's page requests about one recording: the page's own files, and JSON or binary
 * replies for info, envelope, readout, calibration, statistics and export queries. Answer sends
 * each path to a TViewer member, which checks the query's names and values and refuses bad ones
 * with a 400 before calling the recording library. The calibration lookups go through TTable,
 * which binary-searches a channel's entries by starting sample. Statistics fold samples into TSums
 * a chunk at a time, and envelopes are remembered in a shared, locked, least-recently-used
 * TEnvelopeCache. Long work watches the FStopping flag, and it gives up once that flag is set.
 */
#include "view/answers.h"

#include "engine/calibration.h"
#include "engine/numbertext.h"
#include "textcode/utf8.h"
#include "view/page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tracetext::view {

namespace {

std::string JsonString(std::string_view Text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string Out = "\"";
    for (const char C : ValidUtf8(Text)) {
        const auto U = static_cast<unsigned char>(C);
        if (C == '"' || C == '\\') {
            Out += '\\';
            Out += C;
        } else if (U < 0x20) {
            Out += "\\u00";
            Out += Hex[U >> 4];
            Out += Hex[U & 15];
        } else {
            Out += C;
        }
    }
    return Out + "\"";
}

TReply Json(std::string Body) {
    TReply R;
    R.Type = "application/json";
    R.Body = std::move(Body);
    return R;
}

// A double as JSON: the shortest text that reads back as the same number.
std::string JsonNumber(double Value) {
    // Only NaN compares unequal to itself, and it has no JSON number, so it becomes null.
    if (Value != Value) return "null";
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.17g", Value);
    return Text;
}

std::string LastError() {
    const char* Message = tt_last_error();
    // A fixed word stands in when the library gives no message, so a refusal never has an empty
    // reason.
    return Message != nullptr ? Message : "failed";
}

// One channel's calibration table, read entry by entry from the library.
class TTable {
public:
    TTable(const tt_recording* Recording, tt_channel Channel)
        : FRecording(Recording), FChannel(Channel) {
        // A failed count is treated as an empty table.
        if (tt_calibration_count(Recording, Channel, &FCount) != TT_OK) FCount = 0;
    }
    std::uint64_t Count() const { return FCount; }
    tt_calibration At(std::uint64_t I) const {
        // E starts as sample 0, offset 128, scale 1000 mV, and the caller gets that wherever the
        // library writes nothing into it.
        tt_calibration E{0, 128, 1000.0};
        tt_get_calibrations(FRecording, FChannel, I, 1, &E);
        return E;
    }
    // The entry in force at Sample: the last one that starts at or before it.
    std::uint64_t InForce(std::uint64_t Sample) const {
        // With entries starting at 0, 100 and 250 and Sample 120, Middle 1 (100 ≤ 120) gives Low
        // 1, then Middle 2 (250 > 120) gives High 2, and 1 is returned. With no entries, or with a
        // Sample before the first entry, 0 comes back. Callers that care about that must check
        // At(result).sample themselves.
        std::uint64_t Low = 0, High = FCount; // the answer is in [Low, High)
        while (High - Low > 1) {
            const std::uint64_t Middle = Low + (High - Low) / 2;
            if (At(Middle).sample <= Sample)
                Low = Middle;
            else
                High = Middle;
        }
        return Low;
    }
    static ChannelCalibration Of(const tt_calibration& E) {
        ChannelCalibration C;
        // Only the offset is narrowed to 16 bits. The scale is kept as the library gives it.
        C.Offset = static_cast<std::int16_t>(E.offset);
        C.Scale = E.scale_mv;
        return C;
    }

private:
    const tt_recording* FRecording;
    tt_channel FChannel;
    std::uint64_t FCount = 0;
};

// The decimal separator a page asks for: "." or ",".
std::optional<char> Separator(const TQuery& Q) {
    // A query without "decimal" gets ".".
    const std::string S = Q.Text("decimal", ".");
    if (S == "." || S == ",") return S[0];
    return std::nullopt;
}

// A millivolt text of Thousandths with the separator.
std::string ThousandthsText(std::int64_t Thousandths, char Decimal) {
    char Text[MillivoltTextRoom + 8];
    return std::string(Text, PutMillivoltText(Text, Thousandths, Decimal));
}

// A range [from, to) of samples within the recording, at least one sample long.
struct TRange {
    std::uint64_t From = 0, To = 0;
    std::uint64_t Count() const { return To - From; }
};
// Each bound is parsed with the sample count as its limit, so to ≤ the samples. from < to then
// makes every range at least one sample long.
std::optional<TRange> Range(const TQuery& Q, std::uint64_t Samples) {
    const auto From = ParseNumber(Q.Text("from"), Samples);
    const auto To = ParseNumber(Q.Text("to"), Samples);
    if (!From || !To || *From >= *To) return std::nullopt;
    return TRange{*From, *To};
}

// Built once and shared by every handler that reads a range.
const TReply BadRange = Refusal(400, "from and to: sample numbers, from < to <= the samples");

// Each channel's extremes and sums over a span, in raw samples and in the thousandths of the
// millivolt texts.
struct TSums {
    // The starting values lose to the first sample taken, so the minimum and maximum come from
    // real samples only.
    std::uint8_t RawMin = 255, RawMax = 0;
    std::uint64_t RawSum = 0;
    std::int64_t Min = INT64_MAX, Max = INT64_MIN;
    // A wide sum, because thousandths times the number of samples can go past 64 bits.
    TWideSigned Sum = 0;

    // Samples P[0], P[2], ... (N of them) under one calibration.
    void Take(const std::uint8_t* P, std::size_t N, const ChannelCalibration& C) {
        // The samples are counted per value first, so the costly millivolt conversion runs at most
        // 256 times per call, not once per sample. For example, 65536 samples holding only 3
        // distinct values need 3 conversions.
        std::array<std::uint32_t, 256> Counts{};
        // The stride of 2 skips the other channel, since the samples come in A, B pairs.
        for (std::size_t I = 0; I < N; ++I)
            ++Counts[P[2 * I]];
        for (int V = 0; V < 256; ++V) {
            if (Counts[V] == 0) continue;
            const std::int64_t T = TextThousandths(V, C);
            RawMin = std::min(RawMin, static_cast<std::uint8_t>(V));
            RawMax = std::max(RawMax, static_cast<std::uint8_t>(V));
            RawSum += static_cast<std::uint64_t>(V) * Counts[V];
            Min = std::min(Min, T);
            Max = std::max(Max, T);
            Sum += static_cast<TWideSigned>(T) * Counts[V];
        }
    }
};

// A quotient rounded half away from zero.
std::int64_t RoundedQuotient(TWideSigned Numerator, std::uint64_t Denominator) {
    const auto D = static_cast<TWideSigned>(Denominator);
    // C++ division truncates toward zero, so half the denominator is moved away from zero first.
    // For -7 / 2: (-7 - 1) / 2 = -4. For 7 / 2: (7 + 1) / 2 = 4. Count must not be zero, and Range
    // guarantees that.
    const TWideSigned Q = (Numerator < 0 ? Numerator - D / 2 : Numerator + D / 2) / D;
    return static_cast<std::int64_t>(Q);
}

std::string SumsJson(const TSums& S, std::uint64_t Count, char Decimal) {
    // The raw sum is scaled by 1000 so that the mean prints like a millivolt text. A raw sum of
    // 301 over 2 samples gives 150500 thousandths, that is 150.5.
    const auto RawMean = RoundedQuotient(static_cast<TWideSigned>(S.RawSum) * 1000, Count);
    return std::string("{\"raw\":{\"min\":") + std::to_string(S.RawMin) +
           ",\"max\":" + std::to_string(S.RawMax) +
           ",\"mean\":" + JsonString(ThousandthsText(RawMean, Decimal)) +
           "},\"mv\":{\"min\":" + JsonString(ThousandthsText(S.Min, Decimal)) +
           ",\"max\":" + JsonString(ThousandthsText(S.Max, Decimal)) +
           ",\"mean\":" + JsonString(ThousandthsText(RoundedQuotient(S.Sum, Count), Decimal)) +
           "}}";
}

// The samples of one channel of Range folded into Sums, a calibration's span at a time.
void SumChannel(const tt_recording* Recording, int Channel, const TRange& Range, TSums& Sums,
                const std::atomic<bool>& Stopping) {
    const TTable Table(Recording, static_cast<tt_channel>(Channel));
    // Starts from the calibration in force at the range's first sample. NextChange is where the
    // next entry starts, or the range's end when this is the last entry.
    std::uint64_t Entry = Table.InForce(Range.From);
    tt_calibration Current = Table.At(Entry);
    std::uint64_t NextChange = Entry + 1 < Table.Count() ? Table.At(Entry + 1).sample : Range.To;
    constexpr std::uint64_t Chunk = 65536;
    // Room for both channels of one chunk. Only the channel's own bytes are folded in.
    std::vector<std::uint8_t> Samples(2 * Chunk);
    for (std::uint64_t At = Range.From; At < Range.To;) {
        // Checked once per chunk, so a stop takes effect within 65536 samples. The exception
        // leaves the request unanswered rather than giving partial sums.
        if (Stopping) throw std::runtime_error("the viewer is ending");
        const std::uint64_t N = std::min(Chunk, Range.To - At);
        if (tt_read_samples(Recording, At, N, TT_CHANNEL_BOTH, Samples.data(), Samples.size()) !=
            TT_OK)
            throw std::runtime_error(LastError());
        for (std::uint64_t I = 0; I < N;) {
            // A while and not an if, because several entries can start within the same chunk.
            // After the last entry, NextChange is Range.To, which always ends the loop.
            while (At + I >= NextChange) {
                Current = Table.At(++Entry);
                NextChange = Entry + 1 < Table.Count() ? Table.At(Entry + 1).sample : Range.To;
            }
            // Cuts the chunk at the next calibration change, so that every sample in one Take
            // shares one calibration. For example, with a change at 70000 and a chunk at 65536,
            // only the first 4464 samples are taken under the current entry.
            const std::uint64_t Take = std::min(N - I, NextChange - (At + I));
            // Adding Channel (0 or 1) to the pair offset picks that channel's byte.
            Sums.Take(Samples.data() + 2 * I + Channel, Take, TTable::Of(Current));
            I += Take;
        }
        At += N;
    }
}

// Each row gives the type's query name, the file extension, and the content type of the reply.
const char* const TypeExtensions[][3] = {
    {"text", ".txt", "text/plain; charset=utf-8"},
    {"csv", ".csv", "text/csv; charset=utf-8"},
    {"npy", ".npy", "application/octet-stream"},
    {"wav", ".wav", "audio/wav"},
    {"svg", ".svg", "image/svg+xml"},
};

bool OneOf(const std::string& Value, std::initializer_list<const char*> Choices) {
    for (const char* C : Choices)
        if (Value == C) return true;
    return false;
}

// The progress of an export: it gives up once the viewer ends.
int GiveUp(void* Stopping, std::uint64_t, std::uint64_t) {
    return static_cast<const std::atomic<bool>*>(Stopping)->load() ? 1 : 0;
}

// A file name of letters, digits, '.', '-' and '_' only, for the Content-Disposition header.
std::string PlainName(const std::string& Name) {
    std::string Out;
    for (const char C : Name)
        Out += std::isalnum(static_cast<unsigned char>(C)) || C == '.' || C == '-' || C == '_'
                   ? C
                   : '_';
    return Out;
}

// The converter's long options that a page's export asks for; nothing for one it may not ask.
std::optional<std::vector<std::string>> ExportOptions(const TQuery& Q) {
    std::vector<std::string> Options;
    const auto Choice = [&](const char* Name, std::initializer_list<const char*> Choices) {
        // An option that is absent adds nothing and is no failure. One that is present with a
        // value outside its list refuses the whole export.
        if (!Q.Has(Name)) return true;
        if (!OneOf(Q.Text(Name), Choices)) return false;
        Options.push_back(std::string("--") + Name + "=" + Q.Text(Name));
        return true;
    };
    const auto Flag = [&](const char* Name) {
        if (!Q.Has(Name)) return true;
        if (Q.Text(Name) != "1") return false;
        Options.push_back(std::string("--") + Name);
        return true;
    };
    // With format=mv and header=1, the options are "--format=mv" and "--header".
    if (!Choice("format", {"mv", "samples"}) || !Choice("channel", {"a", "b", "both"}) ||
        !Choice("separator", {"tab", "space", "semicolon", "comma"}) ||
        !Choice("decimal", {".", ","}) || !Flag("header") || !Flag("index"))
        return std::nullopt;
    if (Q.Has("rate")) {
        if (!TSampleTime::Parse(Q.Text("rate"))) return std::nullopt;
        // A rate is checked by parsing it, then passed on with its text unchanged.
        Options.push_back("--rate=" + Q.Text("rate"));
    }
    if (Q.Has("size")) {
        const std::string S = Q.Text("size");
        // Split at the first 'x', so "800x600" gives 800 and 600, each parsed with 100000 as its
        // limit.
        const std::size_t X = S.find('x');
        if (X == std::string::npos || !ParseNumber(S.substr(0, X), 100000) ||
            !ParseNumber(S.substr(X + 1), 100000))
            return std::nullopt;
        Options.push_back("--size=" + S);
    }
    return Options;
}

} // namespace

std::optional<std::string> TEnvelopeCache::Find(const std::string& Key) {
    const std::lock_guard Lock(FLock);
    for (auto I = FEntries.begin(); I != FEntries.end(); ++I) {
        if (I->first != Key) continue;
        // Moving the found entry to the front marks it most recently used, so the eviction in
        // Keep, which works from the back, spares it.
        FEntries.splice(FEntries.begin(), FEntries, I);
        // A copy is returned, so the caller's body is unaffected by later evictions.
        return FEntries.front().second;
    }
    return std::nullopt;
}

void TEnvelopeCache::Keep(const std::string& Key, const std::string& Body) {
    // A body larger than a quarter of the budget isn't kept, so that one reply can't empty the
    // cache.
    if (Body.size() > MostBytes / 4) return;
    const std::lock_guard Lock(FLock);
    FEntries.emplace_front(Key, Body);
    FBytes += Body.size();
    // Entries are evicted from the back, the least recently used, until the total fits in
    // MostBytes.
    while (FBytes > MostBytes) {
        FBytes -= FEntries.back().second.size();
        FEntries.pop_back();
    }
}

TReply Refusal(unsigned Status, const std::string& Why) {
    TReply R;
    R.Status = Status;
    // The reason ends with a newline so that it reads as a line of plain text.
    R.Body = Why + "\n";
    return R;
}

TViewer::TViewer(const tt_recording* Recording, std::string Name, std::string RateText,
                 std::filesystem::path Scratch)
    : FRecording(Recording), FName(std::move(Name)), FRateText(std::move(RateText)),
      FScratch(std::move(Scratch)) {
    // Without a rate text, FRate stays unset, and replies give no time.
    if (!FRateText.empty()) FRate = TSampleTime::Parse(FRateText);
    tt_sample_count(Recording, &FSamples);
}

bool TViewer::Slow(std::string_view Path) {
    // True for the two requests that read through the whole range of samples.
    return Path == "/statistics" || Path == "/export";
}

TReply TViewer::Answer(std::string_view Path, std::string_view QueryText) const {
    // The bare root serves the page itself.
    if (Path.empty() || Path == "/") Path = "/index.html";
    if (const TPageFile* File = FindPageFile(Path.substr(1))) {
        // The page's files are fixed bytes, so any query on them is refused.
        if (!QueryText.empty()) return Refusal(400, "the page's files take no query");
        TReply R;
        R.Type = File->Type;
        R.Body.assign(reinterpret_cast<const char*>(File->Bytes), File->Size);
        return R;
    }
    using THandler = TReply (TViewer::*)(const TQuery&) const;
    static const std::pair<std::string_view, THandler> Handlers[] = {
        {"/info", &TViewer::Info},
        {"/envelope", &TViewer::Envelope},
        {"/readout", &TViewer::Readout},
        {"/calibrations", &TViewer::Calibrations},
        {"/statistics", &TViewer::Statistics},
        {"/export", &TViewer::Export},
    };
    for (const auto& [Name, Handler] : Handlers) {
        if (Path != Name) continue;
        const std::optional<TQuery> Q = TQuery::Parse(QueryText);
        // A query that fails to parse is refused here, before any handler sees it.
        if (!Q) return Refusal(400, "a query of at most 16 names of small letters, each once");
        return (this->*Handler)(*Q);
    }
    return Refusal(404, "no such page");
}

TReply TViewer::Info(const TQuery& Q) const {
    // An empty list of names means no parameter is accepted.
    if (!Q.OnlyNames("")) return Refusal(400, "info takes no parameters");
    tt_facts Facts{};
    tt_get_facts(FRecording, &Facts);
    std::string Extremes = "null";
    // An empty recording has no extremes, and gets null.
    if (FSamples > 0) {
        Extremes = "{";
        for (const tt_unit Unit : {TT_UNIT_MILLIVOLTS, TT_UNIT_SAMPLES}) {
            double Min[2], Max[2];
            // One column over all the samples gives each channel's minimum and maximum, in two
            // entries of Min and Max.
            if (tt_envelope(FRecording, 0, FSamples, 1, TT_CHANNEL_BOTH, Unit, Min, Max, 2) !=
                TT_OK)
                return Refusal(500, LastError());
            Extremes += std::string(Unit == TT_UNIT_MILLIVOLTS ? "\"mv\":[" : ",\"samples\":[") +
                        JsonNumber(Min[0]) + "," + JsonNumber(Max[0]) + "," + JsonNumber(Min[1]) +
                        "," + JsonNumber(Max[1]) + "]";
        }
        Extremes += "}";
    }
    std::uint64_t Entries[2] = {};
    tt_calibration_count(FRecording, TT_CHANNEL_A, &Entries[0]);
    tt_calibration_count(FRecording, TT_CHANNEL_B, &Entries[1]);
    return Json("{\"name\":" + JsonString(FName) + ",\"samples\":" + std::to_string(FSamples) +
                ",\"bytes\":" + std::to_string(Facts.bytes) +
                ",\"rate\":" + (FRate ? JsonString(FRateText) : "null") + ",\"calibrations\":[" +
                std::to_string(Entries[0]) + "," + std::to_string(Entries[1]) +
                "],\"extremes\":" + Extremes + ",\"maxColumns\":" + std::to_string(MaxColumns) +
                ",\"version\":" + JsonString(tt_version()) + "}");
}

TReply TViewer::Envelope(const TQuery& Q) const {
    if (!Q.OnlyNames("from to columns unit ")) return Refusal(400, "unknown parameter");
    const auto Span = Range(Q, FSamples);
    if (!Span) return BadRange;
    const auto Columns = ParseNumber(Q.Text("columns"), MaxColumns);
    // The columns must not outnumber the samples, so that every column covers at least one sample.
    if (!Columns || *Columns == 0 || *Columns > Span->Count())
        return Refusal(400, "columns: 1 to 16384, and no more than the samples");
    const std::string Unit = Q.Text("unit", "mv");
    if (Unit != "mv" && Unit != "samples") return Refusal(400, "unit: mv or samples");
    TReply R;
    R.Type = "application/octet-stream";
    // The key holds every value that shapes the body, so a hit is the same reply that a fresh
    // computation would give.
    const std::string Key = std::to_string(Span->From) + " " + std::to_string(Span->To) + " " +
                            std::to_string(*Columns) + " " + Unit;
    if (auto Kept = FEnvelopes.Find(Key)) {
        R.Body = std::move(*Kept);
        return R;
    }
    // Two values per column, for the two channels. With columns=100, N is 200, Values holds 200
    // minima then 200 maxima, and the body is 3200 bytes of doubles in the machine's byte order.
    const auto N = static_cast<std::size_t>(*Columns) * 2;
    std::vector<double> Values(2 * N);
    if (tt_envelope(FRecording, Span->From, Span->Count(), static_cast<std::uint32_t>(*Columns),
                    TT_CHANNEL_BOTH, Unit == "mv" ? TT_UNIT_MILLIVOLTS : TT_UNIT_SAMPLES,
                    Values.data(), Values.data() + N, N) != TT_OK)
        return Refusal(500, LastError());
    R.Body.resize(Values.size() * sizeof(double));
    std::memcpy(R.Body.data(), Values.data(), R.Body.size());
    FEnvelopes.Keep(Key, R.Body);
    return R;
}

TReply TViewer::Readout(const TQuery& Q) const {
    if (!Q.OnlyNames("at decimal ")) return Refusal(400, "unknown parameter");
    // An empty recording has no valid sample, so "at" is refused.
    const auto At = FSamples == 0 ? std::nullopt : ParseNumber(Q.Text("at"), FSamples - 1);
    if (!At) return Refusal(400, "at: a sample number below the samples");
    const auto Decimal = Separator(Q);
    if (!Decimal) return Refusal(400, "decimal: . or ,");
    std::uint8_t Raw[2];
    if (tt_read_samples(FRecording, *At, 1, TT_CHANNEL_BOTH, Raw, 2) != TT_OK)
        return Refusal(500, LastError());
    std::string Time = "null";
    if (FRate) {
        char Text[TSampleTime::MaxText + 16];
        Time = JsonString(std::string(Text, FRate->Put(Text, *At, *Decimal)));
    }
    std::string Texts[2];
    for (int C = 0; C < 2; ++C) {
        const TTable Table(FRecording, static_cast<tt_channel>(C));
        // Each channel is converted under its own calibration in force at that sample.
        Texts[C] = MillivoltText(Raw[C], TTable::Of(Table.At(Table.InForce(*At))), *Decimal);
    }
    return Json("{\"sample\":" + std::to_string(*At) + ",\"time\":" + Time + ",\"raw\":[" +
                std::to_string(Raw[0]) + "," + std::to_string(Raw[1]) + "],\"mv\":[" +
                JsonString(Texts[0]) + "," + JsonString(Texts[1]) + "]}");
}

TReply TViewer::Calibrations(const TQuery& Q) const {
    if (!Q.OnlyNames("from to limit ")) return Refusal(400, "unknown parameter");
    const auto Span = Range(Q, FSamples);
    if (!Span) return BadRange;
    const auto Limit = ParseNumber(Q.Text("limit", "100"), MaxMarks);
    if (!Limit) return Refusal(400, "limit: at most 1000");
    std::string Body = "{";
    for (int C = 0; C < 2; ++C) {
        const TTable Table(FRecording, static_cast<tt_channel>(C));
        std::uint64_t First = Table.InForce(Span->From);
        // The entry in force at from can start before it. Such an entry is skipped, so that only
        // entries starting inside [from, to) are listed.
        if (Table.At(First).sample < Span->From) ++First;
        const std::uint64_t Last = Table.InForce(Span->To - 1); // the last at or before to - 1
        // With entries at 0, 100 and 250: from=50 and to=251 give First 1 and Last 2, so Count is
        // 2. from=120 and to=200 give First 2 and Last 1, so Count is 0.
        const std::uint64_t Count = Last + 1 > First ? Last + 1 - First : 0;
        // count reports every entry in the range, while entries holds at most limit of them.
        const std::uint64_t Listed = std::min(Count, *Limit);
        std::vector<tt_calibration> Entries(Listed);
        if (Listed > 0 && tt_get_calibrations(FRecording, static_cast<tt_channel>(C), First, Listed,
                                              Entries.data()) != TT_OK)
            return Refusal(500, LastError());
        Body += std::string(C == 0 ? "\"a\":" : ",\"b\":") + "{\"count\":" + std::to_string(Count) +
                ",\"entries\":[";
        for (std::size_t I = 0; I < Entries.size(); ++I)
            Body += std::string(I == 0 ? "" : ",") + "[" + std::to_string(Entries[I].sample) + "," +
                    std::to_string(Entries[I].offset) + "," + JsonNumber(Entries[I].scale_mv) + "]";
        Body += "]}";
    }
    return Json(Body + "}");
}

TReply TViewer::Statistics(const TQuery& Q) const {
    if (!Q.OnlyNames("from to decimal ")) return Refusal(400, "unknown parameter");
    const auto Span = Range(Q, FSamples);
    if (!Span) return BadRange;
    const auto Decimal = Separator(Q);
    if (!Decimal) return Refusal(400, "decimal: . or ,");
    TSums Sums[2];
    for (int C = 0; C < 2; ++C)
        SumChannel(FRecording, C, *Span, Sums[C], FStopping);
    return Json("{\"from\":" + std::to_string(Span->From) + ",\"to\":" + std::to_string(Span->To) +
                ",\"a\":" + SumsJson(Sums[0], Span->Count(), *Decimal) +
                ",\"b\":" + SumsJson(Sums[1], Span->Count(), *Decimal) + "}");
}

TReply TViewer::Export(const TQuery& Q) const {
    if (!Q.OnlyNames("from to type format channel separator decimal header index rate size "))
        return Refusal(400, "unknown parameter");
    const auto Span = Range(Q, FSamples);
    if (!Span) return BadRange;
    const std::string Type = Q.Text("type", "text");
    const char* const* Kind = nullptr;
    for (const auto& T : TypeExtensions)
        if (Type == T[0]) Kind = T;
    if (Kind == nullptr) return Refusal(400, "type: text, csv, npy, wav or svg");
    const auto Options = ExportOptions(Q);
    if (!Options) return Refusal(400, "an export option the converter does not take");
    std::vector<const char*> List;
    for (const std::string& O : *Options)
        List.push_back(O.c_str());
    // The converter takes a list that ends in null. The pointers stay valid because Options
    // outlives the call.
    List.push_back(nullptr);
    // The counter gives each export of this viewer its own scratch file name.
    const std::filesystem::path Out = FScratch / ("export-" + std::to_string(++FExports) + Kind[1]);
    const tt_status Status =
        tt_export(FRecording, reinterpret_cast<const char*>(Out.u8string().c_str()), Kind[0],
                  Span->From, Span->Count(), List.data(), &GiveUp, &FStopping);
    if (Status != TT_OK) {
        std::error_code Ignored;
        // A failed export leaves no partly written file behind. An error in removing it is
        // ignored.
        std::filesystem::remove(Out, Ignored);
        // The library's argument errors become 400s, and all others become 500s.
        return Refusal(Status == TT_ERROR_ARGUMENT ? 400 : 500, LastError());
    }
    TReply R;
    R.Type = Kind[2];
    R.File = Out;
    const std::filesystem::path Stem = std::filesystem::u8path(FName).stem();
    // For a recording named "run 3.rmd" and a csv export of samples 0 to 500, the download name is
    // "run_3-0-500.csv".
    R.Download = PlainName(reinterpret_cast<const char*>(Stem.u8string().c_str())) + "-" +
                 std::to_string(Span->From) + "-" + std::to_string(Span->To) + Kind[1];
    return R;
}

} // namespace tracetext::view
