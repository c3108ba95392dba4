// The picture of a recording: its binning against a sample by sample reckoning, and its SVG
// read back by an XML parser and drawn by two renderers.
#include "engine/decoder.h"
#include "engine/numbertext.h"
#include "engine/reader.h"
#include "outputs/picture.h"
#include "support/testsupport.h"
#include "usage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

using namespace tracetext;
using namespace tracetext::test;

namespace {

const std::string Python = "/usr/bin/python3";
const std::string Rsvg = "/usr/bin/rsvg-convert";
const std::string Chromium = "/usr/bin/chromium";
const std::string Cli = TRACETEXT_CLI;

// Reads an SVG with ElementTree and prints what it draws, a fact a line:
//   svg W H | title T | panel ID X Y W H | band ID X0 X1 YTOP YBOTTOM | mark ID X
//   text CLASS PANEL-ID TEXT | problem WHAT (a text that overlaps another or leaves the canvas)
// or, given a PNG and rectangles, the pixels in each that are band-coloured and that are dark.
const char* const Checker = R"(
import re, sys
import xml.etree.ElementTree as ET
NS = '{http://www.w3.org/2000/svg}'
NUM = r'(-?[0-9.]+)'

def draws(path):
    root = ET.parse(path).getroot()
    assert root.tag == NS + 'svg', root.tag
    print('svg', root.get('width'), root.get('height'))
    t = root.find(NS + 'title')
    print('title', t.text if t is not None else '')
    def walk(node, panel):
        for e in node:
            tag = e.tag[len(NS):]
            cls = e.get('class', '')
            if tag == 'g':
                walk(e, e.get('id'))
            elif tag == 'rect' and cls == 'frame':
                print('panel', panel, e.get('x'), e.get('y'), e.get('width'), e.get('height'))
            elif tag == 'path' and cls == 'band':
                d = e.get('d')
                rects = re.findall('M' + NUM + ' ' + NUM + 'h' + NUM + 'V' + NUM + 'h-' + NUM + 'z', d)
                assert ''.join('M%s %sh%sV%sh-%sz' % r for r in rects) == d, 'band path: ' + d[:200]
                for x, y, w, y1, w1 in rects:
                    assert w == w1
                    print('band', panel, x, float(x) + float(w), y, y1)
            elif tag == 'path' and cls == 'marks':
                for x in re.findall('M' + NUM + ' ', e.get('d')):
                    print('mark', panel, x)
            elif tag == 'text':
                print('text', cls, panel or '-', ''.join(e.itertext()))
    walk(root, None)
    layout(root)

def pixels(png, boxes):
    from PIL import Image
    im = Image.open(png).convert('RGB')
    print('size', im.size[0], im.size[1])
    for i in range(0, len(boxes), 4):
        x0, y0, x1, y1 = (int(round(float(v))) for v in boxes[i:i + 4])
        band = dark = 0
        for y in range(max(0, y0), min(im.size[1], y1)):
            for x in range(max(0, x0), min(im.size[0], x1)):
                r, g, b = im.getpixel((x, y))
                band += b > r + 60 and b > g + 20
                dark += r < 128 and g < 128 and b < 128
        print('box', band, dark)

def layout(root):
    # Each text's box from its anchor and its width in the font renderers pick for sans-serif,
    # else a wide guess; a line for each box outside the canvas and each pair that overlap.
    W, H = float(root.get('width')), float(root.get('height'))
    fonts = {}
    def width(text, size, bold):
        try:
            from PIL import ImageFont
            key = (size, bold)
            if key not in fonts:
                fonts[key] = ImageFont.truetype('/usr/share/fonts/truetype/dejavu/DejaVuSans' +
                                                ('-Bold' if bold else '') + '.ttf', size)
            return fonts[key].getlength(text)
        except (ImportError, OSError):
            return len(text) * size * (0.7 if bold else 0.62)
    boxes = []
    for e in root.iter(NS + 'text'):
        text = ''.join(e.itertext())
        size = float(e.get('font-size', root.get('font-size')))
        w = width(text, int(size), e.get('font-weight') == 'bold')
        x, y = float(e.get('x')), float(e.get('y'))
        x0 = {'middle': x - w / 2, 'end': x - w}.get(e.get('text-anchor'), x)
        boxes.append((e.get('class'), text, x0, y - 0.76 * size, x0 + w, y + 0.24 * size))
    for c, t, x0, y0, x1, y1 in boxes:
        if x0 < 0 or y0 < 0 or x1 > W or y1 > H:
            print('problem outside', c, repr(t), round(x0, 1), round(y0, 1), round(x1, 1), round(y1, 1))
    for i, a in enumerate(boxes):
        for b in boxes[i + 1:]:
            if min(a[4], b[4]) - max(a[2], b[2]) > 0.5 and min(a[5], b[5]) - max(a[3], b[3]) > 0.5:
                print('problem overlap', a[0], repr(a[1]), b[0], repr(b[1]))

if sys.argv[1] == 'draws':
    draws(sys.argv[2])
else:
    pixels(sys.argv[2], sys.argv[3:])
)";

// What the checker read from a document.
struct TBand {
    double X0, X1, Top, Bottom;
};
struct TPanelDrawing {
    double X = 0, Y = 0, Width = 0, Height = 0;
    std::vector<TBand> Bands;
    std::vector<double> Marks;
    std::vector<std::string> ValueLabels;
    std::string Channel, Legend;
};
struct TDrawing {
    std::string Width, Height, Title;
    std::map<std::string, TPanelDrawing> Panels; // by id: channel-A, channel-B
    std::vector<std::string> TimeLabels;         // under the panels
    std::string Caption, Empty, TitleText;
    std::vector<std::string> Problems;
};

std::vector<std::string> Fields(const std::string& Line, int Count) {
    std::vector<std::string> F;
    std::size_t P = 0;
    for (int I = 0; I < Count - 1; ++I) {
        const std::size_t Space = Line.find(' ', P);
        if (Space == std::string::npos) break;
        F.push_back(Line.substr(P, Space - P));
        P = Space + 1;
    }
    F.push_back(Line.substr(P));
    return F;
}

class Picture : public ::testing::Test {
protected:
    void SetUp() override { WriteFile(Dir.Path("check.py"), Checker); }

    // The document of Writer in a file of the folder.
    std::string Save(const TPictureWriter& Writer, const std::string& Name) {
        const std::string Path = Dir.Path(Name);
        WriteFile(Path, Writer.Document());
        return Path;
    }

    // Parses the document with Python's XML parser; a test fails here on any ill-formed byte.
    TDrawing Read(const std::string& Svg) {
        EXPECT_TRUE(std::filesystem::exists(Python)) << Python << " is missing";
        const TProcessResult R = RunProcess(Python, {Dir.Path("check.py"), "draws", Svg});
        EXPECT_EQ(R.Status, 0) << R.Err;
        TDrawing D;
        std::istringstream In(R.Out);
        std::string Line;
        while (std::getline(In, Line)) {
            const std::string Kind = Line.substr(0, Line.find(' '));
            if (Kind == "svg") {
                const auto F = Fields(Line, 3);
                D.Width = F[1];
                D.Height = F[2];
            } else if (Kind == "title") {
                D.Title = Line.size() > 6 ? Line.substr(6) : "";
            } else if (Kind == "panel") {
                const auto F = Fields(Line, 6);
                TPanelDrawing& P = D.Panels[F[1]];
                P.X = std::stod(F[2]);
                P.Y = std::stod(F[3]);
                P.Width = std::stod(F[4]);
                P.Height = std::stod(F[5]);
            } else if (Kind == "band") {
                const auto F = Fields(Line, 6);
                D.Panels[F[1]].Bands.push_back(
                    {std::stod(F[2]), std::stod(F[3]), std::stod(F[4]), std::stod(F[5])});
            } else if (Kind == "mark") {
                const auto F = Fields(Line, 3);
                D.Panels[F[1]].Marks.push_back(std::stod(F[2]));
            } else if (Kind == "problem") {
                D.Problems.push_back(Line.substr(8));
            } else if (Kind == "text") {
                const auto F = Fields(Line, 4);
                const std::string& Class = F[1];
                if (Class == "ylabel")
                    D.Panels[F[2]].ValueLabels.push_back(F[3]);
                else if (Class == "channel")
                    D.Panels[F[2]].Channel = F[3];
                else if (Class == "legend")
                    D.Panels[F[2]].Legend = F[3];
                else if (Class == "xlabel")
                    D.TimeLabels.push_back(F[3]);
                else if (Class == "caption")
                    D.Caption = F[3];
                else if (Class == "empty")
                    D.Empty = F[3];
                else if (Class == "title")
                    D.TitleText = F[3];
            }
        }
        return D;
    }

    // Renders Svg to a PNG with rsvg-convert, which must succeed.
    std::string Render(const std::string& Svg) {
        EXPECT_TRUE(std::filesystem::exists(Rsvg)) << Rsvg << " is missing (librsvg2-bin)";
        const std::string Png = Svg + ".rsvg.png";
        const TProcessResult R = RunProcess(Rsvg, {"--format=png", "-o", Png, Svg});
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_TRUE(FileExists(Png));
        return Png;
    }

    // A screenshot of Svg in headless Chromium, at the picture's size.
    std::string Screenshot(const std::string& Svg, unsigned Width, unsigned Height) {
        EXPECT_TRUE(std::filesystem::exists(Chromium)) << Chromium << " is missing (chromium)";
        const std::string Png = Svg + ".chromium.png";
        const std::string Profile = Dir.Path("profile");
        std::filesystem::create_directory(Profile);
        const TProcessResult R = RunProcess(
            Chromium,
            {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + Profile, "--screenshot=" + Png,
             "--window-size=" + std::to_string(Width) + "," + std::to_string(Height),
             "file://" + Svg});
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_TRUE(FileExists(Png)) << R.Err;
        return Png;
    }

    // For each rectangle x0 y0 x1 y1 of a PNG: its band-coloured pixels and its dark ones.
    std::vector<std::pair<int, int>> Pixels(const std::string& Png,
                                            const std::vector<double>& Boxes) {
        std::vector<std::string> Args = {Dir.Path("check.py"), "pixels", Png};
        for (const double B : Boxes)
            Args.push_back(std::to_string(B));
        const TProcessResult R = RunProcess(Python, Args);
        EXPECT_EQ(R.Status, 0) << R.Err;
        std::vector<std::pair<int, int>> Counts;
        std::istringstream In(R.Out);
        std::string Kind;
        while (In >> Kind) {
            if (Kind == "size") {
                int W, H;
                In >> W >> H;
            } else {
                int Band, Dark;
                In >> Band >> Dark;
                Counts.push_back({Band, Dark});
            }
        }
        EXPECT_EQ(Counts.size(), Boxes.size() / 4) << R.Out << R.Err;
        return Counts;
    }

    TTempDir Dir;
};

// A picture's settings as the converter makes them by default: both channels, in millivolts.
TOutputSettings PictureSettings() {
    TOutputSettings S;
    S.Export.DataFormat = 1;
    S.Export.ExportSource = 2;
    S.Export.DecimalSeparator = '.';
    return S;
}

std::uint16_t Data(int A, int B) {
    return static_cast<std::uint16_t>(A | B << 8);
}

// Count words, word I made by Word, fed as the decoder feeds a run of data: the first word of
// each block alone, the rest of the block as a run.
void FeedWords(TPictureWriter& W, std::uint64_t Count,
               const std::function<std::uint16_t(std::uint64_t)>& Word,
               const ChannelCalibration& A = {}, const ChannelCalibration& B = {}) {
    std::vector<std::uint16_t> Block(BufferWords);
    for (std::uint64_t I = 0; I < Count;) {
        const std::size_t N =
            static_cast<std::size_t>(std::min<std::uint64_t>(Count - I, BufferWords));
        for (std::size_t K = 0; K < N; ++K)
            Block[K] = Word(I + K);
        W.WriteDataLine(static_cast<std::uint8_t>(Block[0]),
                        static_cast<std::uint8_t>(Block[0] >> 8), A, B);
        ASSERT_EQ(W.WriteDataRun(Block.data() + 1, N - 1, A, B), N - 1);
        I += N;
    }
}

// A sample of no pattern, never 0 on channel A.
std::uint16_t Scrambled(std::uint64_t I) {
    std::uint64_t X = I * 0x9E3779B97F4A7C15ULL;
    X ^= X >> 29;
    X *= 0xBF58476D1CE4E5B9ULL;
    X ^= X >> 32;
    return Data(static_cast<int>(1 + X % 255), static_cast<int>(X >> 8 & 0xFF));
}

// Records as the engine reads them.
std::vector<std::uint16_t> Offset(int Channel, int Value) {
    return {0x0000,
            6,
            static_cast<std::uint16_t>(2 + Channel),
            0,
            static_cast<std::uint16_t>(static_cast<std::int16_t>(Value)),
            0};
}
std::vector<std::uint16_t> Scale(int Channel, std::uint32_t ThirtySeconds) {
    return {0x0000, 5, static_cast<std::uint16_t>(11 + Channel),
            static_cast<std::uint16_t>(ThirtySeconds),
            static_cast<std::uint16_t>(ThirtySeconds >> 16)};
}

// A sample with the calibrations in force for it, read by a decoder of the test's own.
struct TSample {
    std::uint8_t S[2];
    ChannelCalibration C[2];
};
std::vector<TSample> Reckon(const std::vector<std::uint16_t>& Words) {
    std::vector<TSample> Out;
    ChannelCalibration C[2];
    for (std::size_t I = 0; I < Words.size();) {
        const std::uint16_t W = Words[I];
        if ((W & 0xFF) != 0) {
            Out.push_back(
                {{static_cast<std::uint8_t>(W), static_cast<std::uint8_t>(W >> 8)}, {C[0], C[1]}});
            ++I;
            continue;
        }
        const std::uint16_t Length = Words[I + 1], Type = Words[I + 2];
        if (Type == 2 || Type == 3) {
            C[Type - 2].Offset = static_cast<std::int16_t>(Words[I + 4]);
            I += 6;
        } else if (Type == 11 || Type == 12) {
            C[Type - 11].Scale = (std::uint32_t{Words[I + 4]} << 16 | Words[I + 3]) / 32.0;
            I += 5;
        } else {
            I += Length;
        }
    }
    return Out;
}

// Words through the engine's own decoder, from a file.
void Decode(TPictureWriter& W, const std::vector<std::uint16_t>& Words, const TTempDir& Dir) {
    const std::string Path = Dir.Path("in.rmd");
    WriteFile(Path, WordBytes(Words));
    TBufferedFile Reader;
    ASSERT_TRUE(Reader.Open(Path));
    TDecoderState State;
    BeginDecoding(Reader, State);
    const bool Stop = false;
    DecodeRecords(Reader, State, W, Stop);
}

// What each column (or each sample, when they are fewer) should show, sample by sample.
std::vector<TPictureWriter::TExtremes> Expected(const TPictureWriter& W,
                                                const std::vector<TSample>& Samples, int Source,
                                                bool Millivolts) {
    const auto Value = [&](const TSample& S) -> std::int64_t {
        return Millivolts ? TextThousandths(S.S[Source], S.C[Source]) : S.S[Source];
    };
    std::vector<std::uint64_t> Edges = W.ColumnEdges();
    if (Edges.empty())
        for (std::uint64_t I = 0; I <= Samples.size(); ++I)
            Edges.push_back(I);
    std::vector<TPictureWriter::TExtremes> Out;
    for (std::size_t C = 0; C + 1 < Edges.size(); ++C) {
        TPictureWriter::TExtremes E{INT64_MAX, INT64_MIN};
        for (std::uint64_t I = Edges[C]; I < Edges[C + 1]; ++I) {
            E.Min = std::min(E.Min, Value(Samples[I]));
            E.Max = std::max(E.Max, Value(Samples[I]));
        }
        Out.push_back(E);
    }
    return Out;
}

void ExpectExtremes(const std::vector<TPictureWriter::TExtremes>& Got,
                    const std::vector<TPictureWriter::TExtremes>& Want, const std::string& Case) {
    ASSERT_EQ(Got.size(), Want.size()) << Case;
    for (std::size_t I = 0; I < Got.size(); ++I) {
        ASSERT_EQ(Got[I].Min, Want[I].Min) << Case << " column " << I;
        ASSERT_EQ(Got[I].Max, Want[I].Max) << Case << " column " << I;
    }
}

} // namespace

// The bins double as they run out; the columns they make cover equal shares of the samples, within
// 2% of a share or one sample (which cannot be split), right after a doubling as much as before.
TEST_F(Picture, ColumnsCoverEqualShares) {
    struct TCase {
        unsigned Width;
        int Source;
        double Bins; // the samples, in multiples of the bins there are, plus Extra
        std::uint64_t Extra;
    };
    const TCase Cases[] = {
        {1200, 2, 0, 1096}, {1200, 2, 0, 1097}, {1200, 2, 0, 3301},    {1200, 2, 1, 0},
        {1200, 2, 1, 1},    {1200, 2, 2, 1},    {1200, 2, 4, 3},       {1200, 2, 8, 1},
        {1200, 2, 16, 1},   {1200, 2, 220, 1},  {1200, 2, 255, 12345}, {300, 0, 64, 1},
        {300, 1, 3.7, 0},   {2300, 2, 32, 1},   {4500, 0, 32, 1},      {64, 2, 1000, 1},
    };
    for (const TCase& C : Cases) {
        TOutputSettings O = PictureSettings();
        O.Width = C.Width;
        O.Export.ExportSource = C.Source;
        TPictureWriter W(O);
        const auto Samples =
            static_cast<std::uint64_t>(C.Bins * static_cast<double>(W.BinCount())) + C.Extra;
        FeedWords(W, Samples, [](std::uint64_t) { return Data(9, 9); });
        const std::string Case = std::to_string(C.Width) + " px, " + std::to_string(Samples) +
                                 " samples, bins of " + std::to_string(W.BinWidth());
        ASSERT_EQ(W.Samples(), Samples) << Case;
        EXPECT_TRUE(std::has_single_bit(W.BinWidth())) << Case;
        EXPECT_LE(W.BinBytes(), TPictureWriter::MaxBinBytes) << Case;
        const std::vector<std::uint64_t> Edges = W.ColumnEdges();
        ASSERT_EQ(Edges.size(), W.Columns() + std::size_t{1}) << Case;
        EXPECT_EQ(Edges.front(), 0u) << Case;
        EXPECT_EQ(Edges.back(), Samples) << Case;
        const double Share = static_cast<double>(Samples) / W.Columns();
        double Worst = 0;
        for (std::size_t I = 0; I + 1 < Edges.size(); ++I) {
            ASSERT_LT(Edges[I], Edges[I + 1]) << Case << ": column " << I << " is empty";
            Worst =
                std::max(Worst, std::fabs(static_cast<double>(Edges[I + 1] - Edges[I]) - Share));
        }
        EXPECT_LE(Worst, std::max(0.02 * Share, 1.0)) << Case;
    }
}

// Memory stays the same whatever the length, and well under 16 MB whatever the size; pictures up
// to 2300 pixels wide with two panels (4500 with one) have the bins for 2% shares.
TEST_F(Picture, MemoryIsBounded) {
    for (const unsigned Width : {1u, 100u, 1200u, 2300u, 4500u, 20000u})
        for (const int Source : {0, 2}) {
            TOutputSettings O = PictureSettings();
            O.Width = Width;
            O.Height = Width;
            O.Export.ExportSource = Source;
            TPictureWriter W(O);
            const std::size_t Before = W.BinBytes();
            FeedWords(W, 3 * W.BinCount() + 5, [](std::uint64_t) { return Data(1, 2); });
            EXPECT_EQ(W.BinBytes(), Before);
            EXPECT_LE(W.BinBytes(), std::size_t{8} << 20) << Width;
            if (Width <= (Source == 2 ? 2300u : 4500u)) {
                EXPECT_GE(W.BinCount(), 100u * W.Columns()) << Width << " px, source " << Source;
            }
        }
}

// Every column shows the least and greatest value of its samples, as the text writes them, after
// many doublings, in millivolts and in samples, for each channel shown.
TEST_F(Picture, ColumnsShowTheirSamplesExtremes) {
    struct TCase {
        int Source;
        bool Millivolts;
        unsigned Width;
        double Bins;
    };
    const TCase Cases[] = {{2, true, 1200, 0.004}, {2, true, 1200, 0.9}, {2, true, 400, 5.3},
                           {0, false, 300, 9.1},   {1, true, 200, 33.5}, {2, false, 120, 70.2}};
    for (const TCase& C : Cases) {
        TOutputSettings O = PictureSettings();
        O.Width = C.Width;
        O.Export.ExportSource = C.Source;
        O.Export.DataFormat = C.Millivolts ? 1 : 0;
        TPictureWriter W(O);
        const auto Count = static_cast<std::uint64_t>(C.Bins * static_cast<double>(W.BinCount()));
        // A calibration with a fraction and a negative offset, so that values are not samples.
        ChannelCalibration A{-20, 1234.0 / 32}, B{200, 7.0 / 32};
        FeedWords(W, Count, Scrambled, A, B);
        std::vector<TSample> Samples;
        for (std::uint64_t I = 0; I < Count; ++I) {
            const std::uint16_t Word = Scrambled(I);
            Samples.push_back(
                {{static_cast<std::uint8_t>(Word), static_cast<std::uint8_t>(Word >> 8)}, {A, B}});
        }
        const int Sources[2] = {C.Source == 1 ? 1 : 0, 1};
        for (int P = 0; P < W.Panels(); ++P)
            ExpectExtremes(W.PanelExtremes(P), Expected(W, Samples, Sources[P], C.Millivolts),
                           std::to_string(Count) + " samples, panel " + std::to_string(P));
    }
}

// A run is the data words before the first marker: the scan stops there wherever it falls in its
// blocks, and nothing from the marker on counts.
TEST_F(Picture, RunsEndAtTheFirstMarker) {
    for (const bool Wide : {false, true})
        for (const std::size_t At :
             {0, 1, 7, 8, 9, 15, 16, 17, 127, 128, 129, 255, 256, 300, 1999}) {
            TOutputSettings O = PictureSettings();
            O.Width = 64;
            O.Export.ExportSource = 2;
            O.Export.DataFormat = 0;
            TPictureWriter W(O);
            // Wide: bins of many words, which a run fills through the block scan.
            const std::uint64_t Before = Wide ? W.BinCount() * std::uint64_t{600} : 0;
            FeedWords(W, Before, [](std::uint64_t) { return Data(100, 100); });
            std::vector<std::uint16_t> Words(2000, Data(90, 110));
            Words[At] = 0x0500; // a marker with something in its high byte
            for (std::size_t I = At + 1; I < Words.size(); ++I)
                Words[I] = Data(255, 1); // never drawn
            if (At > 0) Words[At - 1] = Data(80, 120);
            const std::size_t Took = W.WriteDataRun(Words.data(), Words.size(), {}, {});
            ASSERT_EQ(Took, At) << "marker at " << At;
            ASSERT_EQ(W.Samples(), Before + At);
            std::int64_t Min[2] = {INT64_MAX, INT64_MAX}, Max[2] = {INT64_MIN, INT64_MIN};
            for (int P = 0; P < 2; ++P)
                for (const auto& E : W.PanelExtremes(P)) {
                    Min[P] = std::min(Min[P], E.Min);
                    Max[P] = std::max(Max[P], E.Max);
                }
            // What the samples fed come to, word by word.
            int WantMin[2] = {256, 256}, WantMax[2] = {-1, -1};
            const auto Count = [&](std::uint16_t Word) {
                for (int P = 0; P < 2; ++P) {
                    const int S = P == 0 ? Word & 0xFF : Word >> 8;
                    WantMin[P] = std::min(WantMin[P], S);
                    WantMax[P] = std::max(WantMax[P], S);
                }
            };
            if (Before > 0) Count(Data(100, 100));
            for (std::size_t I = 0; I < At; ++I)
                Count(Words[I]);
            for (int P = 0; P < 2 && W.Samples() > 0; ++P) {
                EXPECT_EQ(Min[P], WantMin[P]) << "marker at " << At << ", panel " << P;
                EXPECT_EQ(Max[P], WantMax[P]) << "marker at " << At << ", panel " << P;
            }
        }
    TPictureWriter W(PictureSettings());
    const std::uint16_t Marker[] = {0x0000, 4, 77, 0};
    EXPECT_EQ(W.WriteDataRun(Marker, 4, {}, {}), 0u);
    EXPECT_EQ(W.WriteDataRun(Marker, 0, {}, {}), 0u);
    EXPECT_EQ(W.Samples(), 0u);
}

// One spike among 25 million flat samples shows as a band up to the top of its column's panel,
// in the document and as both renderers draw it; so do the labels of both axes and the title.
TEST_F(Picture, ASpikeAmongManySamplesStaysVisible) {
    constexpr std::uint64_t Count = 25000000, Spike = 16777259;
    TOutputSettings O = PictureSettings();
    O.Title = "long.rmd";
    TPictureWriter W(O);
    FeedWords(W, Count, [](std::uint64_t I) { return I == Spike ? Data(250, 60) : Data(128, 60); });
    const std::vector<std::uint64_t> Edges = W.ColumnEdges();
    const std::size_t Column = static_cast<std::size_t>(
        std::upper_bound(Edges.begin(), Edges.end(), Spike) - Edges.begin() - 1);
    const auto A = W.PanelExtremes(0);
    for (std::size_t C = 0; C < A.size(); ++C)
        ASSERT_EQ(A[C].Max, TextThousandths(C == Column ? 250 : 128, {})) << C;

    const std::string Svg = Save(W, "long.svg");
    const TDrawing D = Read(Svg);
    EXPECT_EQ(D.Title, "long.rmd \xE2\x80\x94 25000000 samples");
    ASSERT_EQ(D.Panels.size(), 2u);
    const TPanelDrawing& P = D.Panels.at("channel-A");
    const double X = P.X + static_cast<double>(Column);
    bool Found = false;
    for (const TBand& B : P.Bands)
        if (B.X0 <= X && X < B.X1) {
            Found = true;
            EXPECT_LT(B.Top, P.Y + 0.1 * P.Height) << "the spike's band ends below the top";
            EXPECT_GT(B.X1 - B.X0, 0.5);
        } else {
            EXPECT_GT(B.Top, P.Y + 0.5 * P.Height) << "a band at " << B.X0 << " reaches the spike";
        }
    EXPECT_TRUE(Found);
    EXPECT_EQ(D.TimeLabels, (std::vector<std::string>{"0", "2M", "4M", "6M", "8M", "10M", "12M",
                                                      "14M", "16M", "18M", "20M", "22M", "24M"}));
    EXPECT_EQ(D.Caption, "sample");
    EXPECT_EQ(D.Panels.at("channel-A").Channel, "channel A (V)");
    EXPECT_EQ(D.Panels.at("channel-B").Channel, "channel B (V)");
    EXPECT_FALSE(P.ValueLabels.empty());

    // Boxes: the top tenth of panel A at the spike's column and far from it, the labels under
    // the panels, the value labels left of panel A, the title.
    const TPanelDrawing& PB = D.Panels.at("channel-B");
    const double Under = PB.Y + PB.Height;
    const double Far = X > P.X + P.Width / 2 ? X - 200 : X + 200;
    const std::vector<double> Boxes = {
        X - 1,
        P.Y + 3,
        X + 2,
        P.Y + 0.1 * P.Height, // the spike
        Far - 1,
        P.Y + 3,
        Far + 2,
        P.Y + 0.1 * P.Height, // nothing
        P.X,
        Under + 3,
        P.X + P.Width,
        Under + 20, // the horizontal labels
        0,
        P.Y,
        P.X - 2,
        P.Y + P.Height, // the value labels
        0,
        0,
        std::stod(D.Width),
        P.Y - 14, // the title
    };
    for (const std::string& Png : {Render(Svg), Screenshot(Svg, 1200, 600)}) {
        const auto Counts = Pixels(Png, Boxes);
        ASSERT_EQ(Counts.size(), 5u);
        EXPECT_GT(Counts[0].first, 5) << Png << ": the spike is not drawn";
        EXPECT_EQ(Counts[1].first, 0) << Png << ": a band where there is none";
        EXPECT_GT(Counts[2].second, 30) << Png << ": no horizontal labels";
        EXPECT_GT(Counts[3].second, 30) << Png << ": no value labels";
        EXPECT_GT(Counts[4].second, 30) << Png << ": no title";
    }
}

// Calibration changes: each is a dashed line at its sample, up to fifty of them in a panel; past
// that only their count. Values follow each calibration in force, through the engine's decoder.
TEST_F(Picture, CalibrationChangesAreMarkedOrCounted) {
    struct TCase {
        int Changes; // on channel A; channel B gets one scale change
        std::uint64_t Samples;
        bool Repeat;           // each record set twice: the second changes nothing
        bool Both = false;     // channel B's offset changes with each of A's too
        unsigned Width = 1200; // the least: many samples a bin, several changes in one, and
                               // no room for a legend beside the heading
        bool Flat = false;     // one sample throughout and a new offset each time, so that
                               // each stretch between two changes has a value of its own
    };
    const TCase Cases[] = {{3, 5000, false},
                           {3, 400000, true},
                           {50, 60000, false},
                           {51, 60000, false},
                           {300, 700, false},
                           {1000, 300000, false},
                           {20000, 1000000, false, true, TPictureWriter::LeastWidth},
                           {40, 3000000, false, true, TPictureWriter::LeastWidth},
                           {20000, 1000000, false, false, TPictureWriter::LeastWidth, true}};
    for (const TCase& C : Cases) {
        std::vector<std::uint16_t> Words;
        std::vector<std::uint64_t> At;
        const std::uint64_t Every = C.Samples / static_cast<std::uint64_t>(C.Changes + 1);
        for (std::uint64_t I = 0; I < C.Samples; ++I) {
            if (I > 0 && I % Every == 0 && At.size() < static_cast<std::size_t>(C.Changes)) {
                const auto K = static_cast<int>(At.size());
                for (int Times = C.Repeat ? 2 : 1; Times > 0; --Times) {
                    const auto R = C.Flat ? Offset(0, K - 15000)
                                   : K % 2 == 0
                                       ? Offset(0, 100 - 37 * K % 900)
                                       : Scale(0, static_cast<std::uint32_t>(17 + K * 4099));
                    Words.insert(Words.end(), R.begin(), R.end());
                }
                if (C.Both) {
                    const auto R = Offset(1, K % 2 == 0 ? -5 : 300);
                    Words.insert(Words.end(), R.begin(), R.end());
                }
                At.push_back(I);
            }
            if (I == C.Samples / 3) {
                const auto R = Scale(1, 0xFFFFFFFFu);
                Words.insert(Words.end(), R.begin(), R.end());
            }
            Words.push_back(C.Flat ? Data(200, 200) : Scrambled(I));
        }
        TOutputSettings O = PictureSettings();
        O.Width = C.Width;
        TPictureWriter W(O);
        Decode(W, Words, Dir);
        const std::string Case =
            std::to_string(C.Changes) + " changes, " + std::to_string(C.Samples) + " samples";
        ASSERT_EQ(W.Samples(), C.Samples) << Case;
        const std::vector<TSample> Samples = Reckon(Words);
        for (int P = 0; P < 2; ++P)
            ExpectExtremes(W.PanelExtremes(P), Expected(W, Samples, P, true), Case);

        const TDrawing D = Read(Save(W, "changes.svg"));
        const TPanelDrawing& A = D.Panels.at("channel-A");
        const TPanelDrawing& B = D.Panels.at("channel-B");
        if (C.Width == TPictureWriter::LeastWidth) {
            EXPECT_EQ(A.Legend, "") << Case;
            EXPECT_EQ(B.Legend, "") << Case;
            EXPECT_EQ(A.Marks.size(), C.Changes <= 50 ? At.size() : 0u) << Case;
            const std::size_t ChangesB = C.Both ? At.size() + 1 : 1;
            EXPECT_EQ(B.Marks.size(), ChangesB <= 50 ? ChangesB : 0u) << Case;
            continue;
        }
        if (C.Changes <= 50) {
            ASSERT_EQ(A.Marks.size(), At.size()) << Case;
            for (std::size_t K = 0; K < At.size(); ++K)
                EXPECT_NEAR(A.Marks[K],
                            A.X + A.Width * static_cast<double>(At[K]) /
                                      static_cast<double>(C.Samples),
                            0.01)
                    << Case;
            EXPECT_EQ(A.Legend, std::to_string(C.Changes) + " calibration changes (dashed lines)");
        } else {
            EXPECT_TRUE(A.Marks.empty()) << Case;
            EXPECT_EQ(A.Legend,
                      std::to_string(C.Changes) + " calibration changes (too many to mark)");
        }
        if (!C.Both) {
            EXPECT_EQ(B.Marks.size(), 1u) << Case;
            EXPECT_EQ(B.Legend, "1 calibration change (dashed line)") << Case;
        } else {
            const int Changes = C.Changes + 1;
            EXPECT_EQ(B.Marks.size(), Changes <= 50 ? std::size_t(Changes) : 0u) << Case;
            EXPECT_EQ(B.Legend, std::to_string(Changes) + " calibration changes " +
                                    (Changes <= 50 ? "(dashed lines)" : "(too many to mark)"))
                << Case;
        }
    }
}

// With fewer samples than columns, each sample is a band across its share of the columns, side by
// side from the left edge to the right one.
TEST_F(Picture, FewSamplesSpanTheirShares) {
    for (const std::uint64_t Count : {1, 2, 7, 10, 333, 1095}) {
        TOutputSettings O = PictureSettings();
        O.Export.ExportSource = 1;
        TPictureWriter W(O);
        // Neighbours differ, so that each draws a band of its own.
        FeedWords(W, Count,
                  [](std::uint64_t I) { return Data(5, static_cast<int>(1 + I * 7 % 250)); });
        ASSERT_TRUE(W.ColumnEdges().empty());
        const TDrawing D = Read(Save(W, "few.svg"));
        ASSERT_EQ(D.Panels.size(), 1u);
        const TPanelDrawing& P = D.Panels.at("channel-B");
        ASSERT_EQ(P.Bands.size(), Count);
        const double Share = P.Width / static_cast<double>(Count);
        for (std::size_t I = 0; I < Count; ++I) {
            EXPECT_NEAR(P.Bands[I].X0, P.X + Share * static_cast<double>(I), 0.011) << Count;
            EXPECT_NEAR(P.Bands[I].X1, P.X + Share * static_cast<double>(I + 1), 0.011) << Count;
            EXPECT_GE(P.Bands[I].Bottom - P.Bands[I].Top, 0.99);
        }
        if (Count == 7) Render(Dir.Path("few.svg"));
    }
}

// No samples: a picture all the same, that says so.
TEST_F(Picture, NoSamples) {
    TOutputSettings O = PictureSettings();
    O.Title = "empty.rmd";
    TPictureWriter W(O);
    const std::uint16_t Marker[] = {0x0000, 5, 11, 3, 0};
    EXPECT_EQ(W.WriteDataRun(Marker, 5, {}, {}), 0u);
    const std::string Svg = Save(W, "empty.svg");
    const TDrawing D = Read(Svg);
    EXPECT_EQ(D.Empty, "no samples");
    EXPECT_EQ(D.Title, "empty.rmd \xE2\x80\x94 no samples");
    EXPECT_TRUE(D.Panels.empty());
    Render(Svg);
}

// The title is the file's name whatever it holds: markup characters, any UTF-8, and bytes that
// XML cannot carry, which become U+FFFD.
TEST_F(Picture, TitlesAreEscaped) {
    const std::string Fffd = "\xEF\xBF\xBD";
    struct TCase {
        std::string Name, Shown;
    };
    const TCase Cases[] = {
        {"a&b <c> \"d\" 'e'.rmd", "a&b <c> \"d\" 'e'.rmd"},
        {"\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x88.rmd",
         "\xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x88.rmd"},
        {"bad\xFF\xC3(\x01\x1F\x7F.rmd", "bad" + Fffd + Fffd + "(" + Fffd + Fffd + Fffd + ".rmd"},
        {"over\xC0\xAF\xED\xA0\x80\xEF\xBF\xBE]]>&#0;",
         "over" + Fffd + Fffd + Fffd + Fffd + Fffd + Fffd + Fffd + Fffd + "]]>&#0;"},
        {"line\nbreak\ttab", "line break tab"},
        {"\xF9\x80\x80\x80\xF4\x8F\xBF\xBD\xF4\x90\x80\x80",
         Fffd + Fffd + Fffd + Fffd + "\xF4\x8F\xBF\xBD" + Fffd + Fffd + Fffd + Fffd},
    };
    for (const TCase& C : Cases) {
        TOutputSettings O = PictureSettings();
        O.Title = C.Name;
        TPictureWriter W(O);
        FeedWords(W, 10, [](std::uint64_t) { return Data(1, 1); });
        const std::string Svg = Save(W, "title.svg");
        const TDrawing D = Read(Svg);
        EXPECT_EQ(D.Title, C.Shown + " \xE2\x80\x94 10 samples");
        EXPECT_EQ(D.TitleText, D.Title);
        Render(Svg);
    }
}

// Both axes have round-number labels: time in s, ms or µs with a rate, else sample numbers with
// k and M; values in mV, V or samples; the separator as given; the duration in the title.
TEST_F(Picture, AxesHaveRoundLabels) {
    using TLabels = std::vector<std::string>;
    struct TCase {
        std::uint64_t Samples, First;
        const char* Rate; // or nullptr
        char Separator;
        bool Millivolts;
        ChannelCalibration Calibration;
        std::string Title;
        TLabels Horizontal;
        std::string Caption, Channel;
        TLabels Values; // the first three
    };
    const TCase Cases[] = {
        {250000,
         0,
         "100",
         ',',
         true,
         {},
         "r \xE2\x80\x94 250000 samples, 2500 s",
         {"0", "200", "400", "600", "800", "1000", "1200", "1400", "1600", "1800", "2000", "2200",
          "2400"},
         "time (s)",
         "channel A (V)",
         {"-120", "-100", "-80"}},
        {2500,
         0,
         "1M",
         ',',
         true,
         {128, 1},
         "r \xE2\x80\x94 2500 samples, 2,5 ms",
         {"0", "0,2", "0,4", "0,6", "0,8", "1", "1,2", "1,4", "1,6", "1,8", "2", "2,2", "2,4"},
         "time (ms)",
         "channel A (mV)",
         {"-120", "-100", "-80"}},
        {300,
         0,
         "1G",
         '.',
         true,
         {100, 1.0 / 32},
         "r \xE2\x80\x94 300 samples, 0.3 \xC2\xB5s",
         {"0", "0.05", "0.1", "0.15", "0.2", "0.25", "0.3"},
         "time (\xC2\xB5s)",
         "channel A (mV)",
         {"-3", "-2.5", "-2"}},
        {1000,
         1000000,
         nullptr,
         ',',
         false,
         {},
         "r \xE2\x80\x94 1000 samples",
         {"1M", "1,0001M", "1,0002M", "1,0003M", "1,0004M", "1,0005M", "1,0006M", "1,0007M",
          "1,0008M", "1,0009M", "1,001M"},
         "sample",
         "channel A (sample)",
         {"0", "20", "40"}},
        {20000,
         0,
         nullptr,
         '.',
         true,
         {0, 3.0 / 32},
         "r \xE2\x80\x94 20000 samples",
         {"0", "2k", "4k", "6k", "8k", "10k", "12k", "14k", "16k", "18k", "20k"},
         "sample",
         "channel A (mV)",
         {"0", "2", "4"}},
        {7,
         0,
         "3",
         '.',
         true,
         {},
         "r \xE2\x80\x94 7 samples, 2.333 s",
         {"0", "0.2", "0.4", "0.6", "0.8", "1", "1.2", "1.4", "1.6", "1.8", "2", "2.2"},
         "time (s)",
         "channel A (V)",
         {"-120", "-100", "-80"}},
    };
    for (const TCase& C : Cases) {
        const auto Rate = C.Rate != nullptr ? TSampleTime::Parse(C.Rate) : std::nullopt;
        TOutputSettings O = PictureSettings();
        O.Title = "r";
        O.Export.ExportSource = 0;
        O.Export.Rate = Rate;
        O.Export.DecimalSeparator = C.Separator;
        O.Export.DataFormat = C.Millivolts ? 1 : 0;
        O.FirstSample = C.First;
        TPictureWriter W(O);
        FeedWords(
            W, C.Samples,
            [](std::uint64_t I) { return Data(static_cast<int>(1 + I * 37 % 200), 0); },
            C.Calibration);
        const std::string Svg = Save(W, "axes.svg");
        const TDrawing D = Read(Svg);
        EXPECT_EQ(D.Title, C.Title);
        EXPECT_EQ(D.TimeLabels, C.Horizontal) << C.Title;
        EXPECT_EQ(D.Caption, C.Caption) << C.Title;
        const TPanelDrawing& P = D.Panels.at("channel-A");
        EXPECT_EQ(P.Channel, C.Channel) << C.Title;
        ASSERT_GE(P.ValueLabels.size(), 3u) << C.Title;
        EXPECT_EQ(TLabels(P.ValueLabels.begin(), P.ValueLabels.begin() + 3), C.Values) << C.Title;
    }
}

// Any size the converter accepts makes a document that parses and renders, down to a pixel.
TEST_F(Picture, AnySizeIsValid) {
    for (const auto& [Width, Height] : std::vector<std::pair<unsigned, unsigned>>{
             {1, 1}, {30, 20}, {200, 5000}, {3000, 90}, {0, 0}, {25000, 1}}) {
        TOutputSettings O = PictureSettings();
        O.Width = Width;
        O.Height = Height;
        TPictureWriter W(O);
        FeedWords(W, 5000, Scrambled);
        EXPECT_LE(W.BinBytes(), TPictureWriter::MaxBinBytes);
        const std::string Svg = Save(W, "size.svg");
        const TDrawing D = Read(Svg);
        EXPECT_EQ(D.Panels.size(), 2u) << Width << "x" << Height;
        if (Width * Height <= 5000 * 200) Render(Svg);
    }
}

// A calibration in force for a few samples inside one bin, just before the bins double, keeps
// its values through the doubling, whichever bin it falls in.
TEST_F(Picture, ABriefCalibrationSurvivesTheDoubling) {
    TOutputSettings O = PictureSettings();
    O.Width = 64;
    const std::uint64_t Bins = TPictureWriter(O).BinCount();
    struct TCase {
        std::uint64_t Width, Bin, From, To; // the brief calibration: samples From <= i < To of Bin
    };
    const TCase Cases[] = {{1, Bins - 2, 0, 1}, {1, Bins - 1, 0, 1}, {8, Bins - 2, 1, 3},
                           {8, Bins - 1, 2, 7}, {8, Bins - 3, 0, 8}, {64, Bins - 2, 10, 11},
                           {64, 1, 5, 6},       {64, 0, 0, 3}};
    for (const TCase& C : Cases) {
        const std::uint64_t Start = C.Bin * C.Width, Count = Bins * C.Width * 3 / 2 + 17;
        std::vector<std::uint16_t> Words;
        for (std::uint64_t I = 0; I < Count; ++I) {
            if (I == Start + C.From) {
                const auto R = Offset(0, -2000);
                Words.insert(Words.end(), R.begin(), R.end());
            }
            if (I == Start + C.To) {
                const auto R = Offset(0, 128);
                Words.insert(Words.end(), R.begin(), R.end());
            }
            Words.push_back(Data(100, 100));
        }
        TPictureWriter W(O);
        Decode(W, Words, Dir);
        ASSERT_EQ(W.BinWidth(), 2 * C.Width);
        const std::string Case = "bins of " + std::to_string(C.Width) + ", bin " +
                                 std::to_string(C.Bin) + ", " + std::to_string(C.From) + ".." +
                                 std::to_string(C.To);
        ExpectExtremes(W.PanelExtremes(0), Expected(W, Reckon(Words), 0, true), Case);
    }
}

// The duration in the converter's title: in seconds from one second on, exactly as the time.
TEST_F(Picture, TheTitlesDurationIsInSecondsFromOneSecondOn) {
    const struct {
        int Samples;
        const char* Rate;
        std::string Ends;
    } Cases[] = {
        {3, "2", "3 samples, 1.5 s"},           {2, "2", "2 samples, 1 s"},
        {1, "2", "1 sample, 500 ms"},           {1999, "2k", "1999 samples, 999.5 ms"},
        {2001, "2k", "2001 samples, 1.0005 s"},
    };
    for (const auto& C : Cases) {
        WriteFile(Dir.Path("rec.rmd"), Recording(C.Samples));
        const TProcessResult R = RunProcess(
            TRACETEXT_CLI,
            {"-q", "--rate=" + std::string(C.Rate), "-o", Dir.Path("rec.svg"), Dir.Path("rec.rmd")},
            {}, {"LC_ALL=C"});
        ASSERT_EQ(R.Status, 0) << R.Err;
        const TDrawing D = Read(Dir.Path("rec.svg"));
        EXPECT_GE(D.Title.size(), C.Ends.size());
        EXPECT_EQ(D.Title.substr(D.Title.size() - std::min(D.Title.size(), C.Ends.size())), C.Ends)
            << D.Title;
        EXPECT_EQ(D.TitleText, D.Title);
    }
}

namespace {

// The picture as a user makes it: tracetext-cli -t svg, read back by the same checker.
class PictureCli : public Picture {
protected:
    TProcessResult Run(std::vector<std::string> Args) {
        return RunProcess(Cli, Args, {}, {"LC_ALL=C.UTF-8"});
    }
    // The picture of Input with Args; it must be made.
    TDrawing Draw(const std::string& Input, std::vector<std::string> Args,
                  const std::string& Name = "pic.svg") {
        Args.insert(Args.begin(), {"-q", "-t", "svg", "-o", Dir.Path(Name)});
        Args.push_back(Input);
        const TProcessResult R = Run(Args);
        EXPECT_EQ(R.Status, 0) << R.Err;
        return Read(Dir.Path(Name));
    }
    std::string P(const std::string& Name) const { return Dir.Path(Name); }
};

// Count samples on both channels, the records of Before[I] just before sample I.
std::string SamplesWith(std::uint64_t Count,
                        const std::map<std::uint64_t, std::vector<std::uint16_t>>& Before) {
    std::vector<std::uint16_t> Words;
    for (std::uint64_t I = 0; I < Count; ++I) {
        if (const auto R = Before.find(I); R != Before.end())
            Words.insert(Words.end(), R->second.begin(), R->second.end());
        Words.push_back(Scrambled(I));
    }
    return WordBytes(Words);
}

std::vector<std::uint16_t> Join(std::initializer_list<std::vector<std::uint16_t>> Records) {
    std::vector<std::uint16_t> Out;
    for (const auto& R : Records)
        Out.insert(Out.end(), R.begin(), R.end());
    return Out;
}

} // namespace

// The picture counts calibration changes as --info does: where a sample's calibration differs
// from the one in force at the sample before, the first sample against the defaults; each
// change is a dashed line, one at the first sample on the panel's left edge.
TEST_F(PictureCli, CountsCalibrationChangesAsInfoDoes) {
    struct TCase {
        std::string What;
        std::map<std::uint64_t, std::vector<std::uint16_t>> Before;
        std::vector<std::string> Range;
    };
    const TCase Cases[] = {
        {"set before the first sample", {{0, Join({Scale(0, 1000), Offset(1, 100)})}}, {}},
        {"set before the first and later",
         {{0, Join({Scale(0, 1000), Scale(1, 1000)})}, {700, Offset(0, 90)}},
         {}},
        {"set later only", {{300, Offset(0, 90)}, {900, Join({Scale(1, 64), Scale(0, 64)})}}, {}},
        {"the defaults set again", {{0, Join({Offset(0, 128), Scale(1, 32000)})}}, {}},
        {"never set", {}, {}},
        {"a range from a change", {{300, Offset(0, 90)}, {900, Scale(1, 64)}}, {"--from=300"}},
        {"a range past a change", {{300, Offset(0, 90)}, {900, Scale(1, 64)}}, {"--from=500"}},
    };
    for (const TCase& C : Cases) {
        WriteFile(P("rec.rmd"), SamplesWith(1500, C.Before));
        std::vector<std::string> Info = C.Range;
        Info.insert(Info.begin(), "--info=json");
        Info.push_back(P("rec.rmd"));
        const TProcessResult J = Run(Info);
        ASSERT_EQ(J.Status, 0) << J.Err;
        WriteFile(P("info.json"), J.Out);
        const TProcessResult Counts =
            RunProcess(Python, {"-c",
                                "import json, sys\n"
                                "j = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                "print(j['a']['changes'], j['b']['changes'])",
                                P("info.json")});
        ASSERT_EQ(Counts.Status, 0) << Counts.Err << J.Out;
        std::istringstream In(Counts.Out);
        std::uint64_t Changes[2] = {};
        In >> Changes[0] >> Changes[1];

        const TDrawing D = Draw(P("rec.rmd"), C.Range);
        for (int Channel = 0; Channel < 2; ++Channel) {
            const TPanelDrawing& Panel = D.Panels.at(Channel == 0 ? "channel-A" : "channel-B");
            const std::uint64_t N = Changes[Channel];
            const std::string Legend =
                N == 0   ? ""
                : N == 1 ? "1 calibration change (dashed line)"
                         : std::to_string(N) + " calibration changes (dashed lines)";
            EXPECT_EQ(Panel.Legend, Legend) << C.What << ", channel " << Channel;
            ASSERT_EQ(Panel.Marks.size(), N) << C.What << ", channel " << Channel;
            // Channel A changes at the first sample fed in the cases that set it there.
            const bool AtFirst =
                C.Before.count(0) != 0 || C.Range == std::vector<std::string>{"--from=300"};
            if (N != 0 && AtFirst && Channel == 0) {
                EXPECT_NEAR(Panel.Marks[0], Panel.X, 0.01) << C.What;
            }
        }
    }
}

// The title's duration has two decimals more than the time column, so that one sample's time
// shows three significant digits or more, and is in s from one second up.
TEST_F(PictureCli, TheTitleSaysTheDurationAtTheRatesPrecision) {
    struct TCase {
        std::string Rate;
        std::uint64_t Samples;
        std::vector<std::string> More;
        std::string Duration;
    };
    const TCase Cases[] = {
        {"3", 1, {}, "333 ms"},
        {"3", 7, {}, "2.333 s"},
        {"2", 3, {}, "1.5 s"},
        {"2", 3, {"-d", ","}, "1,5 s"},
        {"2", 1, {}, "500 ms"},
        {"7", 1, {}, "143 ms"},
        {"1.5", 2, {}, "1.333 s"},
        {"44.1k", 1000, {}, "22.6757 ms"},
        {"44.1k", 44100, {}, "1 s"},
        {"1k", 20000, {}, "20 s"},
        {"3", 1000, {"--from=998"}, "667 ms"},
        {"1G", 300, {}, "0.3 \xC2\xB5s"},
        {"3M", 2, {}, "0.667 \xC2\xB5s"},
    };
    for (const TCase& C : Cases) {
        WriteFile(P("rec.rmd"), SamplesWith(C.Samples, {}));
        std::vector<std::string> Args = C.More;
        Args.push_back("--rate=" + C.Rate);
        const TDrawing D = Draw(P("rec.rmd"), Args);
        const std::uint64_t Shown = C.More.size() == 1 ? 2 : C.Samples;
        EXPECT_EQ(D.Title, "rec.rmd \xE2\x80\x94 " + std::to_string(Shown) +
                               (Shown == 1 ? " sample, " : " samples, ") + C.Duration)
            << C.Rate << " Hz, " << C.Samples << " samples";
    }
}

// At every size it accepts, each panel has at least two value labels, round numbers evenly
// spaced, in the unit its heading names (mV, V, kV, MV or raw samples), with at most four
// digits before the separator; no text overlaps another or leaves the canvas, the legend
// shortened or dropped beside the heading; and rsvg-convert draws it.
TEST_F(PictureCli, EverySizeHasALegibleVerticalScale) {
    struct TSignal {
        std::string Name;
        std::uint32_t Scale; // thirty-seconds of a millivolt a step, both channels; 0 the default
        int Offset;          // channel A's
        int Low, High;       // the samples, channel B's a share of them
        std::vector<std::string> Args;
        std::string Unit; // channel A's heading
    };
    const TSignal Signals[] = {
        {"4v", 1000, 128, 1, 255, {}, "mV"},
        {"defaults", 0, 128, 1, 255, {}, "V"},
        {"kv", 12600000, 128, 1, 255, {}, "kV"},
        {"mv-large", 0xFFFFFFFFu, 128, 1, 255, {}, "MV"},
        {"far", 0xFFFFFFFFu, -32768, 250, 255, {}, "MV"},
        {"flat", 1000, 128, 100, 100, {}, "mV"},
        {"two-steps", 1, 128, 100, 101, {}, "mV"},
        {"samples", 1000, 128, 1, 255, {"-f", "samples"}, "sample"},
    };
    struct TSize {
        unsigned Width, Height;
        bool Both;
    };
    const unsigned W0 = TPictureWriter::LeastWidth, H1 = TPictureWriter::LeastHeight(1),
                   H2 = TPictureWriter::LeastHeight(2);
    const TSize Sizes[] = {{W0, H2, true},    {W0, 600, true},         {300, H2, true},
                           {1200, 400, true}, {W0 + 7, H2 + 11, true}, {3000, 257, true},
                           {W0, 5000, true},  {W0, H1, false},         {300, 200, false},
                           {1200, H1, false}};
    for (const TSignal& G : Signals) {
        std::map<std::uint64_t, std::vector<std::uint16_t>> Before;
        std::vector<std::uint16_t> Records = Offset(0, G.Offset);
        if (G.Scale != 0) Records = Join({Records, Scale(0, G.Scale), Scale(1, G.Scale)});
        // Changes on both channels, so that each panel has a legend.
        Before[0] = Records;
        Before[1000] = Join({Offset(0, G.Offset - 1), Offset(1, 127)});
        std::vector<std::uint16_t> Words;
        for (std::uint64_t I = 0; I < 3000; ++I) {
            if (const auto R = Before.find(I); R != Before.end())
                Words.insert(Words.end(), R->second.begin(), R->second.end());
            const int Span = G.High - G.Low + 1;
            const int A = G.Low + static_cast<int>(I * 37 % static_cast<std::uint64_t>(Span));
            Words.push_back(Data(A, std::max(1, G.Low + (A - G.Low) / 3)));
        }
        WriteFile(P(G.Name + ".rmd"), WordBytes(Words));
        for (const TSize& Z : Sizes) {
            const std::string Case =
                G.Name + " at " + std::to_string(Z.Width) + "x" + std::to_string(Z.Height);
            std::vector<std::string> Args = G.Args;
            Args.push_back("--size=" + std::to_string(Z.Width) + "x" + std::to_string(Z.Height));
            if (!Z.Both) Args.insert(Args.end(), {"-c", "a"});
            const std::string Svg = P(G.Name + ".svg");
            const TDrawing D = Draw(P(G.Name + ".rmd"), Args, G.Name + ".svg");
            ASSERT_EQ(D.Panels.size(), Z.Both ? 2u : 1u) << Case;
            for (const auto& [Id, Panel] : D.Panels) {
                ASSERT_GE(Panel.ValueLabels.size(), 2u) << Case << " " << Id;
                std::vector<double> Values;
                for (const std::string& L : Panel.ValueLabels) {
                    EXPECT_LE(L.find('.') == std::string::npos ? L.size() : L.find('.'),
                              L[0] == '-' ? 5u : 4u)
                        << Case << " " << Id << ": " << L;
                    Values.push_back(std::stod(L));
                }
                const double Step = Values[1] - Values[0];
                EXPECT_GT(Step, 0) << Case << " " << Id;
                for (std::size_t K = 1; K < Values.size(); ++K)
                    EXPECT_NEAR(Values[K] - Values[K - 1], Step, Step * 1e-9) << Case << " " << Id;
                EXPECT_FALSE(Panel.Legend.empty() && Z.Width >= 400) << Case << " " << Id;
            }
            EXPECT_EQ(D.Panels.at("channel-A").Channel, "channel A (" + G.Unit + ")") << Case;
            EXPECT_EQ(D.Problems, std::vector<std::string>{}) << Case;
            // Every size drawn once, and every signal.
            if ((&G == Signals || &Z == Sizes) && Z.Width * Z.Height <= 1200 * 600) Render(Svg);
        }
    }
}

// A size below the least that draws legibly is a usage error that says the least; the least
// itself is drawn.
TEST_F(PictureCli, TooSmallASizeSaysTheLeast) {
    WriteFile(P("rec.rmd"), SamplesWith(100, {}));
    const std::string W = std::to_string(TPictureWriter::LeastWidth);
    const std::string H1 = std::to_string(TPictureWriter::LeastHeight(1)),
                      H2 = std::to_string(TPictureWriter::LeastHeight(2));
    const std::string Both = " is too small for both channels: the least is " + W + "x" + H2;
    const std::string One = " is too small for one channel: the least is " + W + "x" + H1;
    const auto Less = [](const std::string& N) { return std::to_string(std::stoi(N) - 1); };
    ExpectUsageErrors(
        {
            {{"-t", "svg", "--size=1x1"}, "--size=1x1" + Both},
            {{"-t", "svg", "--size=300x200"}, "--size=300x200" + Both},
            {{"-t", "svg", "--size=" + Less(W) + "x600"}, "--size=" + Less(W) + "x600" + Both},
            {{"-t", "svg", "--size=1200x" + Less(H2)}, "--size=1200x" + Less(H2) + Both},
            {{"-t", "svg", "-c", "b", "--size=1200x" + Less(H1)}, "--size=1200x" + Less(H1) + One},
            {{"--size=20x10", "-c", "a", "-o", P("x.svg")}, "--size=20x10" + One},
        },
        P("rec.rmd"), [this](std::vector<std::string> Args) { return Run(Args); });
    EXPECT_FALSE(FileExists(P("x.svg")));
    for (const auto& [Size, Channel] : std::vector<std::pair<std::string, std::string>>{
             {W + "x" + H2, "both"}, {W + "x" + H1, "a"}}) {
        const TDrawing D = Draw(P("rec.rmd"), {"--size=" + Size, "-c", Channel});
        EXPECT_EQ(D.Width + "x" + D.Height, Size);
        Render(P("pic.svg"));
    }
}
