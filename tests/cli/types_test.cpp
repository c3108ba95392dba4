// NumPy arrays, WAV files and ranges of samples, read back by the programs that read them.
#include "files/fileapi.h"
#include "outputs/wav.h"
#include "support/testsupport.h"
#include "usage.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tracetext;
using namespace tracetext::test;

namespace {

const std::string Cli = TRACETEXT_CLI;
// Debian's own interpreter, which has NumPy and soundfile from Debian's packages.
const std::string Python = "/usr/bin/python3";

// Data words among records of every kind: offsets and scales of both channels, from the
// smallest scale to the largest, negative offsets, and a record that is skipped.
std::string EveryCalibration(int Count) {
    std::vector<std::uint16_t> W;
    // The scales are used in turn, one per record, from 1 up to the largest 32-bit value.
    const std::uint32_t Scales[] = {1, 3, 32000, 31999, 0xFFFFFFFFu, 4096, 7};
    for (int I = 0; I < Count; ++I) {
        // Before every 97th data word, a five-word record takes the next of the Scales, split into
        // its low and high 16-bit halves, with its third word alternating between 11 and 12. At
        // I=97 that is Scales[1], 3, with third word 12.
        if (I % 97 == 0) {
            const std::uint32_t S = Scales[(I / 97) % 7];
            W.insert(W.end(), {0x0000, 5, static_cast<std::uint16_t>(11 + (I / 97) % 2),
                               static_cast<std::uint16_t>(S), static_cast<std::uint16_t>(S >> 16)});
        }
        // Before every 131st data word, a six-word record carries I % 300 - 150 as a signed 16-bit
        // word, with its third word alternating between 2 and 3. I=131 gives -19 and I=262 gives
        // 112.
        if (I % 131 == 0)
            W.insert(W.end(),
                     {0x0000, 6, static_cast<std::uint16_t>(2 + (I / 131) % 2), 0,
                      static_cast<std::uint16_t>(static_cast<std::int16_t>(I % 300 - 150)), 0});
        // Before every 503rd data word comes a four-word record, the one the comment above calls
        // skipped.
        if (I % 503 == 0) W.insert(W.end(), {0x0000, 4, 77, 9});
        // The low byte, 1 + (I*7) % 255, runs from 1 to 255, so no data word is 0x0000, the word
        // each record here starts with. I=0 gives 0x0001 and I=10 gives 0x0147.
        W.push_back(static_cast<std::uint16_t>(((I * 37) & 0xFF00) | (1 + I * 7 % 255)));
    }
    return WordBytes(W);
}

class Types : public ::testing::Test {
protected:
    // Runs the converter in the C locale, with Input as its standard input.
    TProcessResult Run(std::vector<std::string> Args, const std::string& Input = {}) {
        return RunProcess(Cli, Args, Input, {"LC_ALL=C"});
    }
    // Runs a Python program with the folder as its argument; what it printed.
    TProcessResult Py(const std::string& Program) {
        // The folder's path reaches the program as sys.argv[1].
        return RunProcess(Python, {"-c", Program, Dir.Path()});
    }
    std::string P(const std::string& Name) const { return Dir.Path(Name); }
    TTempDir Dir;
};

} // namespace

TEST_F(Types, AnArrayHoldsWhatTheTextSaysBitForBit) {
    WriteFile(P("rec.rmd"), EveryCalibration(5000));
    // none.rmd holds one record and no data word, so every array made from it is empty.
    WriteFile(P("none.rmd"), WordBytes({0x0000, 5, 11, 64, 0}));
    std::string Checks = "import sys, os, numpy as np\nd = sys.argv[1]\n";
    // Twelve conversions are made: three channel choices, two formats and two inputs, each written
    // both as npy and as text. Their checks are gathered into one Python program that runs once at
    // the end.
    for (const char* Channel : {"a", "b", "both"})
        for (const char* Format : {"samples", "mv"})
            for (const char* Input : {"rec", "none"}) {
                const std::string Name = std::string(Input) + "-" + Channel + "-" + Format;
                ASSERT_EQ(Run({"-q", "-c", Channel, "-f", Format, "-o", P(Name + ".npy"),
                               P(std::string(Input) + ".rmd")})
                              .Status,
                          0)
                    << Name;
                ASSERT_EQ(Run({"-q", "-c", Channel, "-f", Format, "-d", ".", "-o", P(Name + ".txt"),
                               P(std::string(Input) + ".rmd")})
                              .Status,
                          0);
                const bool Both = std::strcmp(Channel, "both") == 0;
                const bool Mv = std::strcmp(Format, "mv") == 0;
                Checks += "a = np.load(os.path.join(d, '" + Name + ".npy'), mmap_mode='r')\n";
                // ndmin=2 keeps a two-column text with a single row two-dimensional. Millivolts
                // load as float64 and samples as uint8, the dtypes the array must have.
                Checks += "t = np.loadtxt(os.path.join(d, '" + Name +
                          ".txt'), ndmin=" + (Both ? "2" : "1") +
                          ", dtype=" + (Mv ? "np.float64" : "np.uint8") + ")\n";
                // An empty text loads as an empty array, and the reshape gives it the array's
                // shape, (0, 2) or (0,).
                Checks += "t = t.reshape(" + std::string(Both ? "(-1, 2)" : "(-1,)") + ")\n";
                // '<f8' is little-endian float64 and 'u1' is one unsigned byte.
                Checks += "assert a.dtype == np.dtype('" + std::string(Mv ? "<f8" : "u1") +
                          "'), a.dtype\n";
                Checks += "assert a.shape == t.shape, (a.shape, t.shape)\n";
                // Equal bytes mean each value in the text parses to exactly the array's value.
                Checks += "assert a.tobytes() == t.tobytes(), '" + Name + "'\n";
                // The npy header takes 128 bytes and the data follows with nothing after it:
                // rec-both-mv comes to 128 + 5000 * 2 * 8 = 80128 bytes.
                Checks += "assert os.path.getsize(os.path.join(d, '" + Name +
                          ".npy')) == 128 + a.size * a.itemsize\n";
                Checks += "print('" + Name + "', a.shape)\n";
            }
    const TProcessResult R = Py(Checks);
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_NE(R.Out.find("rec-both-mv (5000, 2)"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("none-a-samples (0,)"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("none-both-mv (0, 2)"), std::string::npos) << R.Out;
    // The type follows -o's extension, or -t; the automatic name follows the type.
    EXPECT_EQ(Run({"-q", "-t", "npy", P("rec.rmd")}).Status, 0);
    EXPECT_EQ(ReadFile(P("rec.npy")), ReadFile(P("rec-both-mv.npy")));
    // -t wins over the .npy extension: the file starts the way the millivolt text does.
    EXPECT_EQ(Run({"-q", "-t", "text", "-o", P("x.npy"), P("rec.rmd")}).Status, 0);
    EXPECT_EQ(ReadFile(P("x.npy")).substr(0, 6), std::string(ReadFile(P("rec-both-mv.txt")), 0, 6));
}

TEST_F(Types, AWavFileOpensInEveryReader) {
    // An odd number of mono frames takes a pad byte.
    WriteFile(P("rec.rmd"), EveryCalibration(4001));
    // Without -c both channels are written, so stereo.wav has 4001 stereo frames.
    ASSERT_EQ(Run({"-q", "--rate=44100", "-o", P("stereo.wav"), P("rec.rmd")}).Status, 0);
    ASSERT_EQ(Run({"-q", "--rate=8000", "-c", "b", "-o", P("mono.wav"), P("rec.rmd")}).Status, 0);
    // The first run only checks the status; the second run's output is kept.
    ASSERT_EQ(Run({"-q", "-f", "samples", "-o", "-", P("rec.rmd")}).Status, 0);
    const std::string Samples = Run({"-q", "-f", "samples", "-o", "-", P("rec.rmd")}).Out;
    WriteFile(P("samples.txt"), Samples);
    // The size is 80 header bytes, one byte for each of 4001 mono frames, and the pad byte that
    // makes the size even.
    EXPECT_EQ(ReadFile(P("mono.wav")).size(), 80u + 4001 + 1);
    // The text's columns are channel a then b, so mono.wav, made with -c b, must equal column 1.
    // soundfile must also see unsigned 8-bit PCM and 4001 frames at each rate.
    const TProcessResult R = Py(R"(
import sys, os, wave, numpy as np, soundfile
d = sys.argv[1]
t = np.loadtxt(os.path.join(d, 'samples.txt'), dtype=np.uint8)
for name, rate, columns in (('stereo.wav', 44100, [0, 1]), ('mono.wav', 8000, [1])):
    w = wave.open(os.path.join(d, name))
    assert (w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()) == \
        (len(columns), 1, rate, 4001), name
    frames = np.frombuffer(w.readframes(4001), dtype=np.uint8).reshape(-1, len(columns))
    assert (frames == t[:, columns]).all(), name
    data, r = soundfile.read(os.path.join(d, name), dtype='int16')
    assert r == rate and len(data) == 4001, name
    info = soundfile.info(os.path.join(d, name))
    assert info.subtype == 'PCM_U8', info.subtype
print('ok')
)");
    EXPECT_EQ(R.Out, "ok\n") << R.Err;
    // Without sox the test fails here instead of being skipped.
    ASSERT_TRUE(FileExists("/usr/bin/sox")) << "sox is not installed";
    const TProcessResult Sox = RunProcess("/usr/bin/sox", {"--i", P("mono.wav")});
    EXPECT_EQ(Sox.Status, 0) << Sox.Err;
    EXPECT_NE(Sox.Out.find("Channels       : 1"), std::string::npos) << Sox.Out;
    EXPECT_NE(Sox.Out.find("Sample Rate    : 8000"), std::string::npos) << Sox.Out;
    EXPECT_NE(Sox.Out.find("4001 samples"), std::string::npos) << Sox.Out;
    EXPECT_NE(Sox.Out.find("8-bit Unsigned Integer PCM"), std::string::npos) << Sox.Out;
    // No frames at all: still a file that opens.
    WriteFile(P("none.rmd"), "");
    // A WAV needs a rate, and --rate=1 supplies one; an empty recording must still give a file
    // that opens, with 0 frames.
    ASSERT_EQ(Run({"-q", "--rate=1", "-o", P("none.wav"), P("none.rmd")}).Status, 0);
    EXPECT_EQ(Py("import sys, wave; print(wave.open(sys.argv[1] + '/none.wav').getnframes())").Out,
              "0\n");
}

TEST_F(Types, PastTheRiffLimitAWavFileBecomesRf64) {
    // The limit lowered so that a small file passes it.
    const std::string Words = EveryCalibration(3001);
    WriteFile(P("rec.rmd"), Words);
    const std::string Samples =
        Run({"-q", "-f", "samples", "-c", "a", "-o", "-", P("rec.rmd")}).Out;
    WriteFile(P("samples.txt"), Samples);
    // A Limit of 1000 is exceeded by 3001 one-byte frames, so small.wav must be RF64, while
    // RiffLimit keeps plain.wav as RIFF.
    for (const std::uint64_t Limit : {std::uint64_t{1000}, TWavWriter::RiffLimit}) {
        const std::string Name = P(Limit == 1000 ? "small.wav" : "plain.wav");
        TWavWriter Wav(0, 48000, Limit);
        const int Fd = FileApi().Create(Name);
        ASSERT_GE(Fd, 0);
        Wav.AdoptOutput(Fd);
        // Each of the 3001 frames is the value 1 + I * 7 % 255, the same in both files.
        for (int I = 0; I < 3001; ++I)
            Wav.WriteDataLine(static_cast<std::uint8_t>(1 + I * 7 % 255), 0, {}, {});
        Wav.CloseOutput();
    }
    const std::string Small = ReadFile(P("small.wav"));
    EXPECT_EQ(Small.substr(0, 4), "RF64");
    // An RF64 file has ds64 as its first chunk, at byte 12; the RIFF file has a JUNK chunk in the
    // same place.
    EXPECT_EQ(Small.substr(12, 4), "ds64");
    EXPECT_EQ(ReadFile(P("plain.wav")).substr(0, 4), "RIFF");
    EXPECT_EQ(ReadFile(P("plain.wav")).substr(12, 4), "JUNK");
    // The expected floats are each byte scaled as soundfile scales unsigned 8-bit, (v - 128) /
    // 128: v = 1 gives -0.9921875.
    const TProcessResult R = Py(R"(
import sys, os, numpy as np, soundfile
d = sys.argv[1]
for name in ('small.wav', 'plain.wav'):
    info = soundfile.info(os.path.join(d, name))
    assert (info.format, info.frames, info.channels, info.samplerate) == \
        ('RF64' if name == 'small.wav' else 'WAV', 3001, 1, 48000), (name, info)
    data, rate = soundfile.read(os.path.join(d, name), dtype='float64')
    expected = (np.arange(3001) * 7 % 255 + 1 - 128) / 128.0
    assert np.allclose(data, expected), name
print('ok')
)");
    EXPECT_EQ(R.Out, "ok\n") << R.Err;
}

// The sizes in a WAV header, read as the bytes they are: the readers forgive a wrong one.
TEST_F(Types, TheRiffSizeIsTheFilesSizeLessEight) {
    // Le reads Count bytes at At as a little-endian number, starting from the last byte: the hex
    // bytes 10 00 00 00 give 16.
    auto Le = [](const std::string& Bytes, std::size_t At, int Count) {
        std::uint64_t V = 0;
        for (int I = Count - 1; I >= 0; --I)
            V = V << 8 | static_cast<unsigned char>(Bytes[At + static_cast<std::size_t>(I)]);
        return V;
    };
    WriteFile(P("odd.rmd"), EveryCalibration(4001));
    WriteFile(P("even.rmd"), EveryCalibration(4000));
    // Mono with an odd count ends in a pad byte; stereo frames are even.
    const std::vector<std::vector<std::string>> Cases = {
        {"-c", "a", P("odd.rmd")}, {"-c", "b", P("even.rmd")}, {P("odd.rmd")}};
    for (const auto& C : Cases) {
        std::vector<std::string> Args = {"-q", "--rate=8000", "-o", P("out.wav")};
        Args.insert(Args.end(), C.begin(), C.end());
        ASSERT_EQ(Run(Args).Status, 0) << ::testing::PrintToString(C);
        const std::string W = ReadFile(P("out.wav"));
        ASSERT_EQ(W.substr(0, 4), "RIFF");
        // The RIFF size at byte 4 counts everything after the first eight bytes: mono with 4001
        // frames makes a file of 80 + 4002 = 4082 bytes and a RIFF size of 4074.
        EXPECT_EQ(Le(W, 4, 4), W.size() - 8) << ::testing::PrintToString(C);
        EXPECT_EQ(W.size() % 2, 0u) << ::testing::PrintToString(C);
        // The data size at byte 76 counts only the samples, not the pad: 4001 for mono from
        // odd.rmd, 8002 for both channels.
        EXPECT_EQ(Le(W, 76, 4), (C.size() == 1 ? 2 : 1) * (C.back() == P("odd.rmd") ? 4001 : 4000))
            << ::testing::PrintToString(C);
    }
    // An RF64 file has its sizes in ds64, the RIFF size with the pad byte too.
    TWavWriter Wav(0, 8000, 1000);
    const int Fd = FileApi().Create(P("rf64.wav"));
    ASSERT_GE(Fd, 0);
    Wav.AdoptOutput(Fd);
    for (int I = 0; I < 3001; ++I)
        Wav.WriteDataLine(static_cast<std::uint8_t>(1 + I % 255), 0, {}, {});
    Wav.CloseOutput();
    const std::string W = ReadFile(P("rf64.wav"));
    ASSERT_EQ(W.substr(0, 4), "RF64");
    // The RIFF size field holds 0xFFFFFFFF, and the real sizes are 64-bit values in ds64: the RIFF
    // size at 20, with the pad included, then the data size at 28 and the frame count at 36, both
    // 3001 for one-byte mono frames.
    EXPECT_EQ(Le(W, 4, 4), 0xFFFFFFFFu);
    EXPECT_EQ(Le(W, 20, 8), W.size() - 8);
    EXPECT_EQ(Le(W, 28, 8), 3001u);
    EXPECT_EQ(Le(W, 36, 8), 3001u);
}

// A file whose RIFF size is exactly the limit stays RIFF; one byte past it becomes RF64.
TEST_F(Types, TheRiffLimitIsTheLargestRiffSize) {
    auto Write = [&](std::uint64_t Limit, int Frames) {
        TWavWriter Wav(0, 8000, Limit);
        const int Fd = FileApi().Create(P("limit.wav"));
        EXPECT_GE(Fd, 0);
        Wav.AdoptOutput(Fd);
        for (int I = 0; I < Frames; ++I)
            Wav.WriteDataLine(static_cast<std::uint8_t>(1 + I % 255), 0, {}, {});
        Wav.CloseOutput();
        return ReadFile(P("limit.wav"));
    };
    // An odd count, whose pad byte counts in the RIFF size, and an even one.
    for (const int Frames : {3001, 3000}) {
        // The RIFF size these frames give is the header less the 8 bytes before the size field,
        // plus the frames, plus a pad byte when the count is odd. For 3001 frames that is
        // HeaderSize + 2994; for 3000 it is HeaderSize + 2992.
        const std::uint64_t RiffSize = TWavWriter::HeaderSize - 8 + Frames + Frames % 2;
        // Under RiffLimit the file is that size plus the first 8 bytes.
        EXPECT_EQ(Write(TWavWriter::RiffLimit, Frames).size(), RiffSize + 8);
        // A Limit equal to the RIFF size still fits, and one less forces RF64; the loop checks
        // this for both an odd and an even frame count.
        EXPECT_EQ(Write(RiffSize, Frames).substr(0, 4), "RIFF") << Frames;
        EXPECT_EQ(Write(RiffSize - 1, Frames).substr(0, 4), "RF64") << Frames;
    }
}

// The extension chooses the type in any case.
TEST_F(Types, AnUpperCaseExtensionChoosesTheType) {
    WriteFile(P("rec.rmd"), EveryCalibration(100));
    const struct {
        const char* Name;
        std::string Start;
    } Cases[] = {
        {"X.NPY", "\x93NUMPY"}, {"X.WAV", "RIFF"}, {"X.SVG", "<svg"}, {"x.Npy", "\x93NUMPY"}};
    for (const auto& C : Cases) {
        // --rate=8000 is there for the WAV case; the other types must accept it too.
        const TProcessResult R = Run({"-q", "--rate=8000", "-o", P(C.Name), P("rec.rmd")});
        ASSERT_EQ(R.Status, 0) << C.Name << ": " << R.Err;
        const std::string Bytes = ReadFile(P(C.Name));
        EXPECT_NE(Bytes.substr(0, 100).find(C.Start), std::string::npos) << C.Name;
    }
}

TEST_F(Types, ARangeKeepsTheRecordingsNumbersAndCalibrations) {
    WriteFile(P("rec.rmd"), EveryCalibration(3000));
    // Every line with --index at 3 Hz, used as the reference that each range must cut out
    // unchanged.
    const std::string All = Run({"-q", "--index", "--rate=3", "-o", "-", P("rec.rmd")}).Out;
    std::vector<std::string> Lines;
    // Lines keep their CR LF, so a slice is the exact bytes of its lines.
    for (std::size_t At = 0, End; (End = All.find("\r\n", At)) != std::string::npos; At = End + 2)
        Lines.push_back(All.substr(At, End + 2 - At));
    ASSERT_EQ(Lines.size(), 3000u);
    // Slice stops at the end of Lines, so a To past the end takes the rest.
    auto Slice = [&](std::size_t From, std::size_t To) {
        std::string S;
        for (std::size_t I = From; I < To && I < Lines.size(); ++I)
            S += Lines[I];
        return S;
    };
    // --to is excluded, From equal to To gives nothing, and a --from past the last sample gives
    // nothing rather than an error. At 3 Hz, 1s is sample 3, 2.5s is 7.5 so it becomes 8, and
    // 0.34s is 1.02 so it becomes 2.
    struct {
        std::vector<std::string> Range;
        std::size_t From, To;
    } Cases[] = {
        {{"--from=1000", "--to=1500"}, 1000, 1500},
        {{"--from=2999"}, 2999, 3000},
        {{"--to=1"}, 0, 1},
        {{"--from=10", "--to=99999"}, 10, 3000},
        {{"--from=500", "--to=500"}, 500, 500},
        {{"--from=4000"}, 3000, 3000},
        // Seconds at 3 Hz: the first sample at or after the time.
        {{"--from=1s", "--to=2.5s"}, 3, 8},
        {{"--from=0.34s", "--to=1000s"}, 2, 3000},
    };
    for (const auto& C : Cases) {
        std::vector<std::string> Args = {"-q", "--index", "--rate=3", "-o", "-"};
        Args.insert(Args.end(), C.Range.begin(), C.Range.end());
        Args.push_back(P("rec.rmd"));
        const TProcessResult R = Run(Args);
        EXPECT_EQ(R.Status, 0) << R.Err;
        EXPECT_EQ(R.Out, Slice(C.From, C.To)) << ::testing::PrintToString(C.Range);
    }
    // A split counts the range's lines; an array holds the range's frames.
    ASSERT_EQ(
        Run({"-q", "--index", "--rate=3", "--split=300", "--from=1000", "--to=1500", P("rec.rmd")})
            .Status,
        0);
    // The range's 500 lines split into parts of 300 and 200, numbered with one digit, and a third
    // part must not exist.
    EXPECT_EQ(ReadFile(P("rec-1.txt")), Slice(1000, 1300));
    EXPECT_EQ(ReadFile(P("rec-2.txt")), Slice(1300, 1500));
    EXPECT_FALSE(FileExists(P("rec-3.txt")));
    // Samples of both channels are one byte each, two bytes per frame.
    ASSERT_EQ(Run({"-q", "-f", "samples", "-o", P("all.npy"), P("rec.rmd")}).Status, 0);
    ASSERT_EQ(
        Run({"-q", "-f", "samples", "--from=7", "--to=2000", "-o", P("part.npy"), P("rec.rmd")})
            .Status,
        0);
    // After the 128-byte header, samples 7 to 1999 make 1993 frames of two bytes, starting 7 * 2 =
    // 14 bytes into the full array's data.
    EXPECT_EQ(ReadFile(P("part.npy")).substr(128),
              ReadFile(P("all.npy")).substr(128 + 14, 1993 * 2));
}

TEST_F(Types, UsageErrorsSayWhy) {
    WriteFile(P("rec.rmd"), EveryCalibration(10));
    const std::string Npy = P("out.npy"), Wav = P("out.wav");
    const std::vector<TUsageCase> Cases = {
        {{"-t", "xlsx"}, "invalid type 'xlsx'"},
        {{"-t", "npy", "-o", "-"},
         "an npy file has its sizes written at its start once it is "
         "complete, so it needs -o FILE, a regular file, not standard "
         "output"},
        {{"-o", Npy, "--header"}, "--header is for text: an npy file holds one array"},
        {{"-o", Npy, "--index"}, "--index is for text: an npy file holds one array"},
        {{"-o", Npy, "--split=10"}, "--split is for text: an npy file holds one array"},
        {{"-o", Wav, "--rate=8000", "-f", "mv"},
         "a WAV file holds the 8-bit samples; millivolts need text or npy"},
        {{"-o", Wav},
         "a WAV file of two channels needs --rate=HZ, a whole number from 1 to 2147483647"},
        {{"-o", Wav, "--rate=2.5"},
         "a WAV file of two channels needs --rate=HZ, a whole number from 1 to 2147483647, not "
         "2.5"},
        {{"-o", Wav, "-c", "a", "--rate=44.1"},
         "a WAV file of one channel needs --rate=HZ, a whole number from 1 to 2147483647, not "
         "44.1"},
        {{"-o", Wav, "--rate=2147483648"},
         "a WAV file of two channels needs --rate=HZ, a whole number from 1 to 2147483647, not "
         "2147483648"},
        {{"-o", Wav, "-c", "a", "--rate=2147483648"},
         "a WAV file of one channel needs --rate=HZ, a whole number from 1 to 2147483647, not "
         "2147483648"},
        {{"-o", Wav, "-c", "b", "--rate=4294967295"},
         "a WAV file of one channel needs --rate=HZ, a whole number from 1 to 2147483647, not "
         "4294967295"},
        {{"-o", Wav, "--index", "--rate=8000"},
         "--index is for text: a WAV file holds the "
         "samples only"},
        {{"--from=-1"}, "invalid sample number '-1' for --from"},
        {{"--to=ten"}, "invalid sample number 'ten' for --to"},
        {{"--from=5", "--to=4"}, "--from is past --to"},
        {{"--from=1.5s"}, "--from=1.5s is in seconds, which needs --rate"},
        {{"--rate=3", "--to=1.5.1s"}, "invalid time '1.5.1s' for --to"},
    };
    // ExpectUsageErrors is given each case, the recording's path and a way to run the converter.
    ExpectUsageErrors(Cases, P("rec.rmd"),
                      [this](std::vector<std::string> Args) { return Run(Args); });
    // None of the rejected runs created out.npy.
    EXPECT_FALSE(FileExists(Npy));
    // The greatest rate, mono and stereo, as soundfile reads it; and a pipe that an npy file
    // cannot be.
    for (const char* Channel : {"a", "both"}) {
        ASSERT_EQ(Run({"-q", "-o", Wav, "-c", Channel, "--rate=2147483647", P("rec.rmd")}).Status,
                  0);
        const TProcessResult R =
            Py("import soundfile, sys; i = soundfile.info(sys.argv[1] + '/out.wav'); "
               "print(i.samplerate, i.channels, i.frames)");
        EXPECT_EQ(R.Out, std::string("2147483647 ") + (Channel[0] == 'a' ? "1" : "2") + " 10\n")
            << R.Err;
    }
    // /dev/null is not a regular file, so the npy's sizes cannot be written at its start once the
    // file is complete, as the earlier message says, and creating the file is refused.
    EXPECT_EQ(Run({"-o", "/dev/null", "-t", "npy", P("rec.rmd")}).Err,
              "tracetext-cli: Unable to create /dev/null (not a regular file)\n");
}

TEST_F(Types, APictureFromAFileOrAPipeIsAnSvgDocument) {
    WriteFile(P("rec.rmd"), EveryCalibration(20000));
    // --size=640x360 sets the width that the root element must report.
    ASSERT_EQ(Run({"-q", "--rate=1k", "--size=640x360", P("rec.rmd"), "-o", P("rec.svg")}).Status,
              0);
    const TProcessResult Piped =
        Run({"-q", "-t", "svg", "-f", "samples", "-c", "a", "-"}, ReadFile(P("rec.rmd")));
    ASSERT_EQ(Piped.Status, 0) << Piped.Err;
    WriteFile(P("piped.svg"), Piped.Out);
    // Both files must parse as XML with an svg root in any namespace, name their input and the
    // 20000 samples in their text, and hold no script element.
    const TProcessResult R = Py(R"(
import sys, os, xml.etree.ElementTree as ET
d = sys.argv[1]
for name, title in (('rec.svg', 'rec.rmd'), ('piped.svg', 'standard input')):
    root = ET.parse(os.path.join(d, name)).getroot()
    assert root.tag.endswith('svg'), root.tag
    text = ''.join(root.itertext())
    assert title in text and '20000 samples' in text, (name, text[:200])
    assert not any(e.tag.endswith('script') for e in root.iter()), name
print(ET.parse(os.path.join(d, 'rec.svg')).getroot().get('width'))
)");
    EXPECT_EQ(R.Out, "640\n") << R.Err;
    // rsvg-convert must also be able to render the file to PNG.
    EXPECT_EQ(RunProcess("/usr/bin/rsvg-convert", {P("rec.svg"), "-o", P("rec.png")}).Status, 0);
    EXPECT_TRUE(FileExists(P("rec.png")));
}
