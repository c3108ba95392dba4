#include "outputs/picture.h"

#include "engine/blockoutput.h"
#include "engine/datarun.h"
#include "engine/lineformat.h"
#include "engine/numbertext.h"
#include "outputs/arrayfile.h"
#include "textcode/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace tracetext {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the run scan reads channel A from each word's first byte");

constexpr std::int64_t NoMin = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t NoMax = std::numeric_limits<std::int64_t>::min();

// The frame of the panels, in pixels.
struct TLayout {
    double Left, Right, Top, Bottom, Gap;
    unsigned Columns;
    double PanelHeight;
};

// Fixed margins, the panels sharing the rest: a size of at least the least one gives each panel
// at least the least width and height.
TLayout Layout(unsigned Width, unsigned Height, std::size_t Panels) {
    using W = TPictureWriter;
    TLayout L;
    L.Left = W::LeftMargin;
    L.Right = W::RightMargin;
    L.Top = W::TopMargin;
    L.Bottom = W::BottomMargin;
    L.Gap = W::PanelGap;
    const double Plot = Width - L.Left - L.Right;
    L.Columns = Plot >= 1 ? static_cast<unsigned>(Plot) : 1;
    const double Panel = (Height - L.Top - L.Bottom - L.Gap * static_cast<double>(Panels - 1)) /
                         static_cast<double>(Panels);
    L.PanelHeight = Panel >= 1 ? std::floor(Panel) : 1;
    return L;
}

// Sixteen bytes as one value that the compiler keeps in a vector register where it has them.
typedef std::uint8_t TBytes __attribute__((vector_size(16)));

inline TBytes LoadBytes(const std::uint16_t* Words) {
    TBytes V;
    std::memcpy(&V, Words, sizeof V);
    return V;
}
inline TBytes Least(TBytes X, TBytes Y) {
    return X < Y ? X : Y;
}
inline TBytes Greatest(TBytes X, TBytes Y) {
    return X > Y ? X : Y;
}

// The extremes of the raw samples of some data words.
struct TRawExtremes {
    std::uint8_t MinA = 255, MaxA = 0, MinB = 255, MaxB = 0;
    void Add(std::uint16_t Word) {
        const auto A = static_cast<std::uint8_t>(Word);
        const auto B = static_cast<std::uint8_t>(Word >> 8);
        MinA = std::min(MinA, A);
        MaxA = std::max(MaxA, A);
        MinB = std::min(MinB, B);
        MaxB = std::max(MaxB, B);
    }
};

constexpr std::size_t VectorWords = sizeof(TBytes) / 2;

// Whether a block is all data words, from V, the lane-wise least of its words: a lane's least
// low byte is 0 only where one of its words is a marker.
inline bool AllDataWords(TBytes V) {
    std::uint16_t Words[VectorWords];
    std::memcpy(Words, &V, sizeof Words);
    return DataRunLength(Words, VectorWords) == VectorWords;
}

// Lane-wise extremes of eight pairs of bytes, A and B alternating, folded into two pairs: the
// four bytes A, B, A, B of the low 32 bits, as shuffles of whole 32-bit lanes make them.
template <bool Greater> inline std::uint32_t FoldLanes(TBytes V) {
    const auto Pick = [](TBytes X, TBytes Y) { return Greater ? Greatest(X, Y) : Least(X, Y); };
    V = Pick(V,
             __builtin_shufflevector(V, V, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
    V = Pick(V,
             __builtin_shufflevector(V, V, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11));
    std::uint32_t Pairs;
    std::memcpy(&Pairs, &V, sizeof Pairs);
    return Pairs;
}

// The extremes of the pairs of bytes in Min and Max, folded.
inline TRawExtremes Folded(TBytes Min, TBytes Max) {
    const std::uint32_t Low = FoldLanes<false>(Min), High = FoldLanes<true>(Max);
    const auto Byte = [](std::uint32_t Pairs, int K) {
        return static_cast<std::uint8_t>(Pairs >> (8 * K));
    };
    return {std::min(Byte(Low, 0), Byte(Low, 2)), std::max(Byte(High, 0), Byte(High, 2)),
            std::min(Byte(Low, 1), Byte(Low, 3)), std::max(Byte(High, 1), Byte(High, 3))};
}

// Lane-wise extremes, into Min and Max, of the whole vectors in Count words; how many words
// those are.
inline std::size_t AddVectors(const std::uint16_t* Words, std::size_t Count, TBytes& Min,
                              TBytes& Max) {
    std::size_t I = 0;
    for (; I + VectorWords <= Count; I += VectorWords) {
        const TBytes V = LoadBytes(Words + I);
        Min = Least(Min, V);
        Max = Greatest(Max, V);
    }
    return I;
}

// The data words at the front of Words, at most Count of them, and their extremes. Words go as
// bytes, A and B alternating, in lane-wise extremes; long runs in blocks, two chains of
// comparisons overlapping, each block all data words when its lane-wise least words are. The run
// ends in the first block that is not or in the words after the last block, where DataRunLength
// finds its end.
inline std::size_t ScanRun(const std::uint16_t* Words, std::size_t Count, TRawExtremes& R) {
    constexpr std::size_t BlockWords = 128;
    std::size_t I = 0, End = 0;
    if (Count >= VectorWords) {
        TBytes Min = ~TBytes{}, Max = TBytes{};
        for (; I + BlockWords <= Count; I += BlockWords) {
            const std::uint16_t* P = Words + I;
            TBytes Min0 = LoadBytes(P), Max0 = Min0;
            TBytes Min1 = LoadBytes(P + VectorWords), Max1 = Min1;
            for (std::size_t K = 2 * VectorWords; K < BlockWords; K += 2 * VectorWords) {
                const TBytes V0 = LoadBytes(P + K), V1 = LoadBytes(P + K + VectorWords);
                Min0 = Least(Min0, V0);
                Max0 = Greatest(Max0, V0);
                Min1 = Least(Min1, V1);
                Max1 = Greatest(Max1, V1);
            }
            const TBytes BlockMin = Least(Min0, Min1);
            if (!AllDataWords(BlockMin)) break;
            Min = Least(Min, BlockMin);
            Max = Greatest(Max, Greatest(Max0, Max1));
        }
        End = I + DataRunLength(Words + I, std::min(Count - I, BlockWords));
        I += AddVectors(Words + I, End - I, Min, Max);
        R = Folded(Min, Max);
    } else {
        End = DataRunLength(Words, Count);
    }
    for (; I < End; ++I)
        R.Add(Words[I]);
    return End;
}

// --- Text -------------------------------------------------------------------------------------

TWideUnsigned Power10(int N) {
    TWideUnsigned P = 1;
    while (N-- > 0)
        P *= 10;
    return P;
}

// The decimal digits of V.
std::string WholeText(TWideUnsigned V) {
    char Digits[40];
    int N = 0;
    do {
        Digits[N++] = static_cast<char>('0' + static_cast<int>(V % 10));
        V /= 10;
    } while (V != 0);
    std::string S;
    while (N > 0)
        S += Digits[--N];
    return S;
}

// Digits x 10^Exponent written out in full, without trailing zeros after the separator.
std::string DecimalText(TWideUnsigned Digits, int Exponent, char Separator) {
    std::string Text = WholeText(Digits);
    if (Exponent >= 0) {
        if (Text != "0") Text.append(static_cast<std::size_t>(Exponent), '0');
        return Text;
    }
    const auto Decimals = static_cast<std::size_t>(-Exponent);
    if (Text.size() <= Decimals) Text.insert(0, Decimals + 1 - Text.size(), '0');
    std::string Fraction = Text.substr(Text.size() - Decimals);
    Text.resize(Text.size() - Decimals);
    while (!Fraction.empty() && Fraction.back() == '0')
        Fraction.pop_back();
    if (!Fraction.empty()) Text += Separator + Fraction;
    return Text;
}

// The same of a Mantissa with a sign.
std::string SignedDecimalText(TWideSigned Mantissa, int Exponent, char Separator) {
    std::string Text = Mantissa < 0 ? "-" : "";
    const auto Digits = static_cast<TWideUnsigned>(Mantissa < 0 ? -Mantissa : Mantissa);
    return Text += DecimalText(Digits, Exponent, Separator);
}

// A coordinate: at most two decimals, always with a point, whatever the locale.
std::string Coordinate(double V) {
    return SignedDecimalText(std::llround(V * 100.0), -2, '.');
}

// An ASCII character in XML character data and attribute values: markup characters escaped, line
// breaks spaced, and U+FFFD for the other control characters, which XML cannot carry.
void AddXmlAscii(std::string& Out, char C) {
    switch (C) {
    case '&':
        Out += "&amp;";
        break;
    case '<':
        Out += "&lt;";
        break;
    case '>':
        Out += "&gt;";
        break;
    case '"':
        Out += "&quot;";
        break;
    case '\'':
        Out += "&apos;";
        break;
    case '\t':
    case '\n':
    case '\r':
        Out += ' ';
        break;
    default:
        if (C < 0x20 || C == 0x7F)
            Out += ReplacementUtf8;
        else
            Out += C;
    }
}

// Whether code point Code above ASCII may show: not the C1 controls, nor the noncharacters
// U+FFFE and U+FFFF, which a title should not show.
bool ShownAboveAscii(char32_t Code) {
    return Code != NotUtf8 && Code != 0xFFFE && Code != 0xFFFF && !(Code >= 0x80 && Code <= 0x9F);
}

// Text fit for XML character data and attribute values, read as UTF-8: U+FFFD for each byte
// that starts no well-formed sequence and for each byte of a code point that may not show.
std::string XmlText(const std::string& S) {
    std::string Out;
    Out.reserve(S.size());
    for (std::size_t I = 0; I < S.size();) {
        const std::size_t Start = I;
        const char32_t Code = NextUtf8(S, I);
        if (Code < 0x80) {
            AddXmlAscii(Out, static_cast<char>(Code));
        } else if (ShownAboveAscii(Code)) {
            Out.append(S, Start, I - Start);
        } else {
            Out += ReplacementUtf8;
            I = Start + 1; // a bad byte at a time, so that what follows it is judged on its own
        }
    }
    return Out;
}

// --- Axes -------------------------------------------------------------------------------------

// Round-number ticks: the multiples First..Last of Mantissa x 10^Exponent (Mantissa 1, 2 or 5)
// between two ends.
struct TTicks {
    int Mantissa = 1, Exponent = 0;
    TWideSigned First = 0, Last = -1;
    long double Step() const { return Mantissa * std::pow(10.0L, Exponent); }
    long double At(TWideSigned K) const { return static_cast<long double>(K) * Step(); }
};

void Place(TTicks& T, long double Lo, long double Hi) {
    const long double S = T.Step();
    const long double Slack = 1e-9L;
    T.First = static_cast<TWideSigned>(std::ceil(Lo / S - Slack));
    T.Last = static_cast<TWideSigned>(std::floor(Hi / S + Slack));
}

void Coarser(TTicks& T) {
    if (T.Mantissa == 1)
        T.Mantissa = 2;
    else if (T.Mantissa == 2)
        T.Mantissa = 5;
    else {
        T.Mantissa = 1;
        ++T.Exponent;
    }
}

void Finer(TTicks& T) {
    if (T.Mantissa == 5)
        T.Mantissa = 2;
    else if (T.Mantissa == 2)
        T.Mantissa = 1;
    else {
        T.Mantissa = 5;
        --T.Exponent;
    }
}

// The finest ticks on Lo..Hi with a step of at least (Hi - Lo) / MaxTicks and 10^MinExponent.
TTicks NiceTicks(long double Lo, long double Hi, double MaxTicks, int MinExponent) {
    TTicks T;
    const long double Raw = (Hi - Lo) / std::max(1.0, MaxTicks);
    T.Exponent = Raw > 0 ? static_cast<int>(std::floor(std::log10(Raw))) - 1 : MinExponent;
    if (T.Exponent < MinExponent) T.Exponent = MinExponent;
    while (T.Step() < Raw * (1 - 1e-12L))
        Coarser(T);
    Place(T, Lo, Hi);
    return T;
}

// The label of tick K in units of 10^Unit, with Suffix unless it is 0.
std::string TickLabel(const TTicks& T, TWideSigned K, int Unit, char Separator,
                      std::string_view Suffix = {}) {
    const std::string Text = SignedDecimalText(K * T.Mantissa, T.Exponent - Unit, Separator);
    return K == 0 ? Text : Text + std::string(Suffix);
}

std::string Plural(std::uint64_t N, const char* One, const char* Many) {
    return WholeText(N) + " " + (N == 1 ? One : Many);
}

// Sample Index's time in seconds from its exact digits, in long double one digit at a time from
// the most significant: the whole seconds, then each decimal at its place.
long double Seconds(const TSampleTime& Rate, std::uint64_t Index) {
    const TWideUnsigned Units = Rate.Units(Index), One = Power10(Rate.Decimals());
    const TWideUnsigned Whole = Units / One, Decimals = Units % One;
    TWideUnsigned Place = 1;
    while (Place <= Whole / 10)
        Place *= 10;
    long double Sum = 0;
    for (; Place != 0; Place /= 10)
        Sum = Sum * 10 + static_cast<int>(Whole / Place % 10);
    long double Fraction = 0, Unit = 1;
    for (Place = One / 10; Place != 0; Place /= 10) {
        Unit /= 10;
        Fraction += static_cast<int>(Decimals / Place % 10) * Unit;
    }
    return Sum + Fraction;
}

// The duration of Samples samples in seconds, as Digits x 10^Exponent, with two decimals more
// than the time column has, so that one sample's time shows at least three significant digits:
// the time column's of a hundred times as many samples, a hundredth of it.
struct TDuration {
    TWideUnsigned Digits;
    int Exponent;
};
TDuration DurationOf(const TSampleTime& Rate, std::uint64_t Samples) {
    std::uint64_t Times = 100;
    int Exponent = -2;
    for (; Times > 1 && Samples > std::numeric_limits<std::uint64_t>::max() / Times; Times /= 10)
        ++Exponent;
    return {Rate.Units(Samples * Times), Exponent - Rate.Decimals()};
}

// --- Document pieces --------------------------------------------------------------------------

const char* const Background = "#ffffff";
const char* const BandColour = "#1f5fa8";
const char* const MarkColour = "#d2491f";
const char* const GridColour = "#e3e3e3";
const char* const FrameColour = "#808080";
const char* const TextColour = "#202020";
const char* const MarkFill = " fill=\"#d2491f\"";

// A rough width of a label of N characters at 11 pixels, for keeping labels from overlapping.
double LabelWidth(std::size_t N) {
    return 6.6 * static_cast<double>(N);
}

void Add(std::string& Out, std::initializer_list<std::string_view> Pieces) {
    for (const std::string_view Piece : Pieces)
        Out += Piece;
}

void Text(std::string& Out, double X, double Y, std::string_view Anchor, std::string_view Class,
          const std::string& Content, std::string_view Extra = {}) {
    Add(Out, {"<text class=\"", Class, "\" x=\"", Coordinate(X), "\" y=\"", Coordinate(Y), "\""});
    if (!Anchor.empty()) Add(Out, {" text-anchor=\"", Anchor, "\""});
    Add(Out, {Extra, ">", XmlText(Content), "</text>\n"});
}

} // namespace

// --- Binning ----------------------------------------------------------------------------------

TPictureWriter::TPictureWriter(const TOutputSettings& Settings) : FSettings(Settings) {
    TExportOptions& Export = FSettings.Export;
    for (int C = 0; C < 2; ++C)
        if (Export.Exports(C)) FSources[FChannelCount++] = C;
    if (FChannelCount == 0) FChannelCount = 1; // a source that names no channel shows A
    Export.DecimalSeparator = Export.Decimal();
    FSettings.Width = std::clamp(FSettings.Width, LeastWidth, MaxSide);
    FSettings.Height =
        std::clamp(FSettings.Height, LeastHeight(static_cast<int>(FChannelCount)), MaxSide);
    FColumns = Layout(FSettings.Width, FSettings.Height, FChannelCount).Columns;
    const std::size_t Most = MaxBinBytes / ((sizeof(TExtremes) + sizeof(TRawBin)) * FChannelCount);
    FBinCount =
        std::min<std::size_t>(std::size_t{FColumns} * BinsPerColumn, Most) & ~std::size_t{1};
    for (std::size_t P = 0; P < FChannelCount; ++P) {
        FChannels[P].Thousandths.Use(ChannelCalibration{});
        FChannels[P].Raw.assign(FBinCount, TRawBin{});
        // Room for every bin's values, taken from the system only as calibrations change.
        FChannels[P].Values.reserve(FBinCount);
    }
}

std::size_t TPictureWriter::BinBytes() const {
    return FBinCount * (sizeof(TExtremes) + sizeof(TRawBin)) * FChannelCount;
}

inline std::int64_t TPictureWriter::Value(const TChannel& C, std::uint8_t S) const {
    return FSettings.Export.Millivolts() ? C.Thousandths.Of(S) : S;
}

void TPictureWriter::Settle(TChannel& C) {
    const std::size_t End = std::min(FBin + 1, FBinCount);
    if (C.Values.size() < End) C.Values.resize(End, TExtremes{NoMin, NoMax});
    for (std::size_t B = C.Epoch; B < End; ++B) {
        TRawBin& R = C.Raw[B];
        if (R.Min > R.Max) continue;
        // Within one calibration a value is monotonic in the sample, so the raw extremes bound it.
        const std::int64_t V1 = Value(C, R.Min), V2 = Value(C, R.Max);
        C.Values[B].Min = std::min(C.Values[B].Min, std::min(V1, V2));
        C.Values[B].Max = std::max(C.Values[B].Max, std::max(V1, V2));
        R = TRawBin{};
    }
    C.Epoch = FBin;
}

void TPictureWriter::Calibrate(const ChannelCalibration& CalibrationA,
                               const ChannelCalibration& CalibrationB) {
    for (std::size_t P = 0; P < FChannelCount; ++P) {
        TChannel& C = FChannels[P];
        const ChannelCalibration& Now = FSources[P] == 0 ? CalibrationA : CalibrationB;
        // The first sample's calibration is a change when it is not the defaults, as --info
        // counts it.
        if (SameCalibration(Now, C.Calibration())) continue;
        Settle(C);
        if (C.Marks.size() <= MaxMarks) C.Marks.push_back(FSamples);
        ++C.Changes;
        C.Thousandths.Use(Now);
    }
}

void TPictureWriter::Halve() {
    for (std::size_t P = 0; P < FChannelCount; ++P) {
        TChannel& C = FChannels[P];
        std::vector<TRawBin>& Raw = C.Raw;
        for (std::size_t I = 0; I < FBinCount / 2; ++I)
            Raw[I] = {std::min(Raw[2 * I].Min, Raw[2 * I + 1].Min),
                      std::max(Raw[2 * I].Max, Raw[2 * I + 1].Max)};
        std::fill(Raw.begin() + static_cast<std::ptrdiff_t>(FBinCount / 2), Raw.end(), TRawBin{});
        std::vector<TExtremes>& Values = C.Values;
        const std::size_t Valued = Values.size();
        for (std::size_t I = 0; 2 * I < Valued; ++I) {
            const TExtremes Second =
                2 * I + 1 < Valued ? Values[2 * I + 1] : TExtremes{NoMin, NoMax};
            Values[I] = {std::min(Values[2 * I].Min, Second.Min),
                         std::max(Values[2 * I].Max, Second.Max)};
        }
        Values.resize((Valued + 1) / 2);
        C.Epoch /= 2;
    }
    FBinWidth *= 2;
    FBin = FBinCount / 2;
    FBinEnd = (FBin + 1) * FBinWidth;
}

void TPictureWriter::WriteDataLine(std::uint8_t A, std::uint8_t B,
                                   const ChannelCalibration& CalibrationA,
                                   const ChannelCalibration& CalibrationB) {
    Calibrate(CalibrationA, CalibrationB);
    if (FBin == FBinCount) Halve();
    for (std::size_t P = 0; P < FChannelCount; ++P) {
        const std::uint8_t S = FSources[P] == 0 ? A : B;
        TRawBin& R = FChannels[P].Raw[FBin];
        R.Min = std::min(R.Min, S);
        R.Max = std::max(R.Max, S);
    }
    if (++FSamples == FBinEnd) {
        ++FBin;
        FBinEnd += FBinWidth;
    }
}

std::size_t TPictureWriter::WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                                         const ChannelCalibration& CalibrationA,
                                         const ChannelCalibration& CalibrationB) {
    if (Count == 0 || !IsDataWord(Words[0])) return 0;
    Calibrate(CalibrationA, CalibrationB);
    TRawBin* RawA = FChannels[0].Raw.data();
    TRawBin* RawB = FChannelCount == 2 ? FChannels[1].Raw.data() : nullptr;
    const bool OnlyB = FSources[0] == 1;
    std::size_t I = 0;
    while (I < Count) {
        if (FBin == FBinCount) Halve();
        // The words that go into the current bin, up to its end.
        const std::uint64_t Room = FBinEnd - FSamples;
        const std::size_t N = Room < Count - I ? static_cast<std::size_t>(Room) : Count - I;
        TRawExtremes R;
        const std::size_t Took = ScanRun(Words + I, N, R);
        if (Took == 0) break;
        TRawBin& First = RawA[FBin];
        First.Min = std::min(First.Min, OnlyB ? R.MinB : R.MinA);
        First.Max = std::max(First.Max, OnlyB ? R.MaxB : R.MaxA);
        if (RawB != nullptr) {
            TRawBin& Second = RawB[FBin];
            Second.Min = std::min(Second.Min, R.MinB);
            Second.Max = std::max(Second.Max, R.MaxB);
        }
        FSamples += Took;
        I += Took;
        if (FSamples == FBinEnd) {
            ++FBin;
            FBinEnd += FBinWidth;
        }
        if (Took < N) break;
    }
    return I;
}

const std::int64_t* TPictureWriter::Table(const TChannel& C) const {
    static constexpr auto Samples = [] {
        std::array<std::int64_t, 256> Raw{};
        for (int S = 0; S < 256; ++S)
            Raw[S] = S;
        return Raw;
    }();
    return FSettings.Export.Millivolts() ? C.Thousandths.Table() : Samples.data();
}

TPictureWriter::TExtremes TPictureWriter::Extremes(const TChannel& C, const std::int64_t* Values,
                                                   std::size_t B) const {
    TExtremes E = B < C.Values.size() ? C.Values[B] : TExtremes{NoMin, NoMax};
    const TRawBin R = C.Raw[B];
    if (R.Min <= R.Max) {
        const std::int64_t V1 = Values[R.Min], V2 = Values[R.Max];
        E.Min = std::min(E.Min, std::min(V1, V2));
        E.Max = std::max(E.Max, std::max(V1, V2));
    }
    return E;
}

std::vector<std::uint64_t> TPictureWriter::ColumnEdges() const {
    if (FSamples < FColumns) return {};
    std::vector<std::uint64_t> Edges(FColumns + std::size_t{1});
    using U = TWideUnsigned;
    const U Unit = static_cast<U>(FColumns) * FBinWidth;
    for (std::size_t C = 0; C <= FColumns; ++C) {
        // The bin edge nearest to the column's exact edge C x Samples / Columns.
        const U Bins = (2 * static_cast<U>(C) * FSamples + Unit) / (2 * Unit);
        const U Edge = Bins * FBinWidth;
        Edges[C] = Edge < FSamples ? static_cast<std::uint64_t>(Edge) : FSamples;
    }
    // The last bin, full or not, goes to the last column however little of it there is.
    Edges[FColumns] = FSamples;
    return Edges;
}

std::vector<TPictureWriter::TExtremes> TPictureWriter::PanelExtremes(int Panel) const {
    const TChannel& Channel = FChannels[Panel];
    const std::int64_t* Values = Table(Channel);
    std::vector<TExtremes> Out;
    const std::vector<std::uint64_t> Edges = ColumnEdges();
    if (Edges.empty()) {
        // Fewer samples than columns, so fewer than bins: a bin is a sample.
        for (std::size_t B = 0; B < FSamples; ++B)
            Out.push_back(Extremes(Channel, Values, B));
        return Out;
    }
    Out.reserve(FColumns);
    for (std::size_t C = 0; C < FColumns; ++C) {
        TExtremes E{NoMin, NoMax};
        const std::uint64_t End = (Edges[C + 1] + FBinWidth - 1) / FBinWidth;
        for (std::uint64_t B = Edges[C] / FBinWidth; B < End; ++B) {
            const TExtremes Bin = Extremes(Channel, Values, B);
            E.Min = std::min(E.Min, Bin.Min);
            E.Max = std::max(E.Max, Bin.Max);
        }
        Out.push_back(E);
    }
    return Out;
}

// --- The document -----------------------------------------------------------------------------

namespace {

using TExtremes = TPictureWriter::TExtremes;

// The horizontal axis the panels share: sample numbers, or times with a rate.
struct THorizontal {
    double Left, Width; // the panels', in pixels
    long double Lo, Hi;
    int Unit = 0; // of the labels, as a power of ten
    const char* Caption = "sample";
    const char* Suffix = "";
    TTicks Ticks;
    double XOf(long double V) const {
        return Left + static_cast<double>((V - Lo) / (Hi - Lo)) * Width;
    }
};

// One panel's place and its vertical axis.
struct TVertical {
    double Top, Bottom, Height;
    long double Lo, Hi;
    int Unit; // of the labels, as a power of ten: 0 raw samples, 3 mV, 6 V, 9 kV, ...
    TTicks Ticks;
    double YOf(long double V) const {
        return Top + static_cast<double>((Hi - V) / (Hi - Lo)) * Height;
    }
};

// The file's name, the number of samples and, with a rate, their time.
std::string TitleText(const TOutputSettings& Settings, std::uint64_t Samples) {
    std::string Title = Settings.Title;
    if (!Title.empty()) Title += " \xE2\x80\x94 ";
    if (Samples == 0)
        Title += "no samples";
    else
        Title += Plural(Samples, "sample", "samples");
    const TExportOptions& Export = Settings.Export;
    if (Export.Rate && Samples != 0)
        Title += ", " + DurationText(*Export.Rate, Samples, Export.Decimal());
    return Title;
}

// The svg element, the document's title, the background and the title drawn on it.
void Opening(std::string& Out, unsigned Width, unsigned Height, const TLayout& L,
             const std::string& Title) {
    Out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const std::string W = WholeText(Width), H = WholeText(Height);
    Add(Out, {"<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"", W,
              "\" height=\"", H, "\" viewBox=\"0 0 ", W, " ", H,
              "\" font-family=\"sans-serif\" font-size=\"11\" fill=\"", TextColour, "\">\n"});
    Add(Out, {"<title>", XmlText(Title), "</title>\n"});
    Add(Out, {"<rect class=\"background\" width=\"", W, "\" height=\"", H, "\" fill=\"", Background,
              "\"/>\n"});
    Text(Out, Width / 2.0, std::max(12.0, L.Top - 22), "middle", "title", Title,
         " font-size=\"14\"");
}

// The finest ticks from MinExponent on whose labels keep clear of each other.
TTicks SpacedTicks(const THorizontal& X, int MinExponent, char Sep) {
    TTicks Ticks = NiceTicks(X.Lo, X.Hi, X.Width / 80.0, MinExponent);
    for (int Tries = 0; Tries < 64; ++Tries) {
        // Labels spaced by their width and some room.
        std::size_t Longest = 0;
        for (TWideSigned K = Ticks.First; K <= Ticks.Last; ++K)
            Longest = std::max(Longest, TickLabel(Ticks, K, X.Unit, Sep, X.Suffix).size());
        const double Spacing = static_cast<double>(Ticks.Step() / (X.Hi - X.Lo)) * X.Width;
        if (Spacing >= LabelWidth(Longest) + 12 || Ticks.Last <= Ticks.First) break;
        Coarser(Ticks);
        Place(Ticks, X.Lo, X.Hi);
    }
    return Ticks;
}

// Sample numbers, in thousands or millions when they are many; with a rate, times in s, ms or µs.
THorizontal HorizontalAxis(const TOutputSettings& Settings, std::uint64_t Samples, double Left,
                           double Width) {
    THorizontal X;
    X.Left = Left;
    X.Width = Width;
    const long double First = static_cast<long double>(Settings.FirstSample);
    const long double Last = First + static_cast<long double>(Samples);
    X.Lo = First;
    X.Hi = Last;
    int MinExponent = 0;
    const std::optional<TSampleTime>& Rate = Settings.Export.Rate;
    if (Rate) {
        // Seconds per sample from a far sample's exact time, for the ticks' places only.
        constexpr std::uint64_t Far = std::uint64_t{1} << 40;
        const long double PerSample = Seconds(*Rate, Far) / static_cast<long double>(Far);
        X.Lo = First * PerSample;
        X.Hi = Last * PerSample;
        MinExponent = -30;
        const long double Largest = std::max(std::fabs(X.Lo), std::fabs(X.Hi));
        X.Unit = Largest >= 1 ? 0 : Largest >= 1e-3L ? -3 : -6;
        X.Caption = X.Unit == 0 ? "time (s)" : X.Unit == -3 ? "time (ms)" : "time (\xC2\xB5s)";
    } else if (Last >= 1e6L) {
        X.Unit = 6;
        X.Suffix = "M";
    } else if (Last >= 1e4L) {
        X.Unit = 3;
        X.Suffix = "k";
    }
    X.Ticks = SpacedTicks(X, MinExponent, Settings.Export.Decimal());
    return X;
}

// The units of values in thousandths of a millivolt, by their power of ten: up to 10000 of a
// unit before the next.
struct TValueUnit {
    int Exponent;
    const char* Name;
};
constexpr TValueUnit ValueUnits[] = {{3, "mV"}, {6, "V"}, {9, "kV"}, {12, "MV"}, {15, "GV"}};

int ValueUnit(long double Largest) {
    int Unit = ValueUnits[0].Exponent;
    for (const TValueUnit& U : ValueUnits)
        if (Largest >= 10 * std::pow(10.0L, U.Exponent)) Unit = U.Exponent;
    return Unit;
}

const char* ValueUnitName(int Exponent) {
    for (const TValueUnit& U : ValueUnits)
        if (U.Exponent == Exponent) return U.Name;
    return "mV";
}

// Every value with a margin, a flat trace in the middle.
TVertical VerticalAxis(const std::vector<TExtremes>& Extremes, double Top, double Height,
                       bool Millivolts) {
    TVertical Y;
    Y.Top = Top;
    Y.Bottom = Top + Height;
    Y.Height = Height;
    std::int64_t Min = NoMin, Max = NoMax;
    for (const TExtremes& E : Extremes) {
        Min = std::min(Min, E.Min);
        Max = std::max(Max, E.Max);
    }
    const long double Base = Millivolts ? 1000.0L : 1.0L; // one mV, one step
    Y.Lo = Min;
    Y.Hi = Max;
    if (Y.Hi - Y.Lo < Base) {
        const long double Half = std::max(Base, std::fabs(Y.Lo) / 10) / 2;
        Y.Lo -= Half;
        Y.Hi += Half;
    }
    const long double Margin = (Y.Hi - Y.Lo) * 0.04L;
    Y.Lo -= Margin;
    Y.Hi += Margin;
    Y.Unit = !Millivolts ? 0 : ValueUnit(std::max(std::fabs(Y.Lo), std::fabs(Y.Hi)));
    // Ticks at least 36 pixels apart, or else the coarsest that gives two: a step a fifth of
    // the range or more, which the least panel height keeps legible.
    Y.Ticks = NiceTicks(Y.Lo, Y.Hi, Height / 36.0, 0);
    while (Y.Ticks.Last <= Y.Ticks.First) {
        Finer(Y.Ticks);
        Place(Y.Ticks, Y.Lo, Y.Hi);
    }
    return Y;
}

// A panel's group, opened, and its frame.
void PanelFrame(std::string& Out, char Name, const THorizontal& X, const TVertical& Y) {
    Out += "<g class=\"panel\" id=\"channel-";
    Out += Name;
    Out += "\">\n";
    Add(Out, {"<rect class=\"frame\" x=\"", Coordinate(X.Left), "\" y=\"", Coordinate(Y.Top),
              "\" width=\"", Coordinate(X.Width), "\" height=\"", Coordinate(Y.Height),
              "\" fill=\"", Background, "\" stroke=\"", FrameColour, "\" stroke-width=\"1\"/>\n"});
}

// Grid lines at both axes' ticks, drawn before the bands so that they lie under them.
void GridLines(std::string& Out, const THorizontal& X, const TVertical& Y) {
    std::string Grid;
    for (TWideSigned K = X.Ticks.First; K <= X.Ticks.Last; ++K) {
        const double At = std::round(X.XOf(X.Ticks.At(K))) + 0.5;
        if (At < X.Left || At > X.Left + X.Width) continue;
        Add(Grid, {"M", Coordinate(At), " ", Coordinate(Y.Top), "V", Coordinate(Y.Bottom)});
    }
    for (TWideSigned K = Y.Ticks.First; K <= Y.Ticks.Last; ++K) {
        const double At = std::round(Y.YOf(Y.Ticks.At(K))) + 0.5;
        if (At < Y.Top || At > Y.Bottom) continue;
        Add(Grid, {"M", Coordinate(X.Left), " ", Coordinate(At), "h", Coordinate(X.Width)});
    }
    if (!Grid.empty())
        Add(Out, {"<path class=\"grid\" fill=\"none\" stroke=\"", GridColour,
                  "\" stroke-width=\"1\" d=\"", Grid, "\"/>\n"});
}

// A rectangle per column (per sample when they are fewer, each Share pixels wide), neighbours of
// the same extent joined, each at least a pixel tall.
void Bands(std::string& Out, const std::vector<TExtremes>& Extremes, double Share,
           const THorizontal& X, const TVertical& Y) {
    std::string Path;
    const std::size_t Count = Extremes.size();
    std::size_t I = 0;
    while (I < Count) {
        const TExtremes E = Extremes[I];
        std::size_t J = I + 1;
        while (J < Count && Extremes[J].Min == E.Min && Extremes[J].Max == E.Max)
            ++J;
        if (E.Min <= E.Max) {
            double Y0 = Y.YOf(E.Max), Y1 = Y.YOf(E.Min);
            if (Y1 - Y0 < 1) {
                const double Mid = (Y0 + Y1) / 2;
                Y0 = Mid - 0.5;
                Y1 = Mid + 0.5;
            }
            const double X0 = X.Left + static_cast<double>(I) * Share;
            const double X1 = X.Left + static_cast<double>(J) * Share;
            const std::string Across = Coordinate(X1 - X0);
            Add(Path, {"M", Coordinate(X0), " ", Coordinate(Y0), "h", Across, "V", Coordinate(Y1),
                       "h-", Across, "z"});
        }
        I = J;
    }
    Add(Out, {"<path class=\"band\" fill=\"", BandColour, "\" d=\"", Path, "\"/>\n"});
}

// A dashed line at each calibration change, Marks counted in samples from the first one fed.
void CalibrationMarks(std::string& Out, const std::vector<std::uint64_t>& Marks,
                      std::uint64_t Samples, const THorizontal& X, const TVertical& Y) {
    std::string Path;
    for (const std::uint64_t M : Marks) {
        const double At = X.Left + static_cast<double>(M) * X.Width / static_cast<double>(Samples);
        Add(Path, {"M", Coordinate(At), " ", Coordinate(Y.Top), "V", Coordinate(Y.Bottom)});
    }
    Add(Out, {"<path class=\"marks\" fill=\"none\" stroke=\"", MarkColour,
              "\" stroke-width=\"1\" stroke-dasharray=\"4 3\" d=\"", Path, "\"/>\n"});
}

// The values at the vertical ticks, left of the panel.
void ValueLabels(std::string& Out, const THorizontal& X, const TVertical& Y, char Sep) {
    for (TWideSigned K = Y.Ticks.First; K <= Y.Ticks.Last; ++K) {
        const double At = Y.YOf(Y.Ticks.At(K));
        if (At < Y.Top - 0.5 || At > Y.Bottom + 0.5) continue;
        Text(Out, X.Left - 6, At + 4, "end", "ylabel", TickLabel(Y.Ticks, K, Y.Unit, Sep));
    }
}

// A rough width of Text at 11 pixels, on the wide side, bold or not.
double TextWidth(const std::string& Text, bool Bold) {
    return (Bold ? 7.7 : 6.9) * static_cast<double>(Text.size());
}

// The channel and its unit, above the panel on the left.
std::string HeadingText(char Name, bool Millivolts, const TVertical& Y) {
    std::string Head = std::string("channel ") + Name;
    return Head + " (" + (!Millivolts ? "sample" : ValueUnitName(Y.Unit)) + ")";
}

void ChannelHeading(std::string& Out, const std::string& Head, const THorizontal& X,
                    const TVertical& Y) {
    Text(Out, X.Left, Y.Top - 7, "", "channel", Head, " font-weight=\"bold\"");
}

// The count of calibration changes, above the panel on the right, when there are any: the
// longest of its forms that keeps clear of the heading, none when even the shortest would not.
void Legend(std::string& Out, std::uint64_t Changes, const std::string& Head, const THorizontal& X,
            const TVertical& Y) {
    if (Changes == 0) return;
    const std::string Long = Plural(Changes, "calibration change", "calibration changes");
    const char* Marked = Changes > TPictureWriter::MaxMarks ? " (too many to mark)"
                         : Changes == 1                     ? " (dashed line)"
                                                            : " (dashed lines)";
    const double Room = X.Width - TextWidth(Head, true) - 16;
    for (const std::string& Words : {Long + Marked, Long, Plural(Changes, "change", "changes")})
        if (TextWidth(Words, false) <= Room) {
            Text(Out, X.Left + X.Width, Y.Top - 7, "end", "legend", Words, MarkFill);
            return;
        }
}

// The tick labels and the caption of the shared horizontal axis, from Below the last panel.
void HorizontalLabels(std::string& Out, const THorizontal& X, double Below, char Sep) {
    for (TWideSigned K = X.Ticks.First; K <= X.Ticks.Last; ++K) {
        const double At = X.XOf(X.Ticks.At(K));
        if (At < X.Left - 0.5 || At > X.Left + X.Width + 0.5) continue;
        Text(Out, At, Below + 15, "middle", "xlabel", TickLabel(X.Ticks, K, X.Unit, Sep, X.Suffix));
    }
    Text(Out, X.Left + X.Width / 2, Below + 33, "middle", "caption", X.Caption);
}

} // namespace

std::string DurationText(const TSampleTime& Rate, std::uint64_t Samples, char Separator) {
    const auto [Digits, Exponent] = DurationOf(Rate, Samples);
    TWideUnsigned Whole = Digits;
    for (int E = Exponent; E < 0; ++E)
        Whole /= 10;
    if (Whole >= 1 || Digits == 0) return DecimalText(Digits, Exponent, Separator) + " s";
    TWideUnsigned Thousandths = Digits;
    for (int E = Exponent + 3; E < 0; ++E)
        Thousandths /= 10;
    if (Thousandths >= 1) return DecimalText(Digits, Exponent + 3, Separator) + " ms";
    return DecimalText(Digits, Exponent + 6, Separator) + " \xC2\xB5s";
}

std::string DurationSeconds(const TSampleTime& Rate, std::uint64_t Samples) {
    const auto [Digits, Exponent] = DurationOf(Rate, Samples);
    return DecimalText(Digits, Exponent, '.');
}

std::string TPictureWriter::Document() const {
    const unsigned Width = FSettings.Width, Height = FSettings.Height;
    const TLayout L = Layout(Width, Height, FChannelCount);
    const char Sep = FSettings.Export.Decimal();
    std::string Out;
    Out.reserve(64 * 1024);
    Opening(Out, Width, Height, L, TitleText(FSettings, FSamples));
    if (FSamples == 0) {
        Text(Out, Width / 2.0, Height / 2.0, "middle", "empty", "no samples", " font-size=\"16\"");
        Out += "</svg>\n";
        return Out;
    }

    const THorizontal X = HorizontalAxis(FSettings, FSamples, L.Left, FColumns);
    const std::vector<std::uint64_t> Edges = ColumnEdges();
    const double Share = Edges.empty() ? X.Width / static_cast<double>(FSamples) : 1.0;
    for (std::size_t P = 0; P < FChannelCount; ++P) {
        const TChannel& C = FChannels[P];
        const std::vector<TExtremes> Extremes = PanelExtremes(static_cast<int>(P));
        const double Top = L.Top + static_cast<double>(P) * (L.PanelHeight + L.Gap);
        const TVertical Y =
            VerticalAxis(Extremes, Top, L.PanelHeight, FSettings.Export.Millivolts());
        const char Name = FSources[P] == 0 ? 'A' : 'B';
        PanelFrame(Out, Name, X, Y);
        GridLines(Out, X, Y);
        Bands(Out, Extremes, Share, X, Y);
        // Past MaxMarks only the legend's count shows them.
        if (C.Changes > 0 && C.Changes <= MaxMarks) CalibrationMarks(Out, C.Marks, FSamples, X, Y);
        ValueLabels(Out, X, Y, Sep);
        const std::string Head = HeadingText(Name, FSettings.Export.Millivolts(), Y);
        ChannelHeading(Out, Head, X, Y);
        Legend(Out, C.Changes, Head, X, Y);
        Out += "</g>\n";
    }

    const double PanelsBottom = L.Top + static_cast<double>(FChannelCount) * L.PanelHeight +
                                static_cast<double>(FChannelCount - 1) * L.Gap;
    HorizontalLabels(Out, X, PanelsBottom, Sep);
    Out += "</svg>\n";
    return Out;
}

namespace {

class TSvgOutput : public TOutput {
public:
    explicit TSvgOutput(const TOutputSettings& Settings)
        : FPicture(Settings), FOutput(Settings.BlockSize) {}

    void Begin(const TOutputTarget& Target) override { FOutput.Begin(Target.Fd, Target.Owned); }
    void WriteDataLine(std::uint8_t A, std::uint8_t B, const ChannelCalibration& CalibrationA,
                       const ChannelCalibration& CalibrationB) override {
        FPicture.WriteDataLine(A, B, CalibrationA, CalibrationB);
    }
    std::size_t WriteDataRun(const std::uint16_t* Words, std::size_t Count,
                             const ChannelCalibration& CalibrationA,
                             const ChannelCalibration& CalibrationB) override {
        return FPicture.WriteDataRun(Words, Count, CalibrationA, CalibrationB);
    }
    void Finish() override {
        const std::string Document = FPicture.Document();
        // A block at a time, so that a failed write ends the writing there.
        const std::size_t Step = FOutput.BlockSize();
        for (std::size_t At = 0; At < Document.size(); At += Step) {
            FOutput.Append(Document.data() + At, std::min(Step, Document.size() - At));
            FOutput.RaiseIfFailed();
        }
        FOutput.Close();
    }
    void Abandon() noexcept override {
        try {
            FOutput.Close();
        } catch (...) {
            // The failure that ended the output is the one reported.
        }
    }

private:
    TPictureWriter FPicture;
    TBlockOutput FOutput;
};

// A picture no smaller than its panels can be drawn legibly in.
std::optional<std::string> CheckPictureSize(const TOutputSettings& S) {
    const int Panels = S.Export.Channels();
    const unsigned Width = TPictureWriter::LeastWidth;
    const unsigned Height = TPictureWriter::LeastHeight(Panels);
    if (S.Width >= Width && S.Height >= Height) return std::nullopt;
    return "--size=" + std::to_string(S.Width) + "x" + std::to_string(S.Height) +
           " is too small for " + (Panels == 2 ? "both channels" : "one channel") +
           ": the least is " + std::to_string(Width) + "x" + std::to_string(Height);
}

} // namespace

std::optional<std::string> SettleSvg(TOutputRequest& Request) {
    const TOutputSettings& S = Request.Settings;
    if (const auto Wrong = RefuseRows(Request)) return Wrong;
    if (S.Header) return "--header is for text: a picture has no lines";
    if (S.Export.IndexColumn) return "--index is for text: a picture has no lines";
    if (S.Split != 0) return "--split is for text: a picture is one file";
    return CheckPictureSize(S);
}

std::unique_ptr<TOutput> MakeSvg(const TOutputSettings& Settings) {
    return std::make_unique<TSvgOutput>(Settings);
}

} // namespace tracetext
