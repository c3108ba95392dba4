/*
 * Renders the facts gathered from one recording either as an indented block of lines for a person
 * or as a single-line JSON object for a script. FactsText writes millivolts and scales with the
 * decimal separator the export options choose, while FactsJson always uses '.', so the two share
 * the number helpers but pass them different separators. Both walk the data in the same order:
 * byte and sample counts, record counts, channels A and B with their first calibration changes and
 * extremes, a duration when a rate is set, then the text size.
 */
#include "cli/info.h"

#include "cli/console.h"
#include "engine/numbertext.h"
#include "outputs/picture.h"
#include "textcode/utf8.h"

#include <cstring>

namespace tracetext {

namespace {

// PutMillivoltText writes into the fixed buffer and returns how many characters it wrote, so the
// string takes exactly that many and needs no terminator.
std::string Millivolts(std::int64_t Thousandths, char Separator) {
    char Text[MillivoltTextRoom];
    return std::string(Text, PutMillivoltText(Text, Thousandths, Separator));
}

// A scale exactly: every scale a record sets is K / 32 mV, at most five decimals.
std::string ScaleText(double Scale, char Separator) {
    // A negative count means Scale is not a whole number of quarter thousandths; it is then shown
    // through the millivolt path, which keeps only thousandths.
    const std::int64_t Quarters = StepInQuarterThousandths(Scale);
    if (Quarters < 0) return Millivolts(MillivoltThousandths(129, {128, Scale}), Separator);
    // K x 3125 hundred-thousandths of a millivolt.
    const std::int64_t Units = Quarters * 25;
    // Adding 100000 and dropping the leading 1 pads the remainder to five digits, so 3125 gives
    // "103125" and then "03125". Trailing zeros are removed next, so 16/32 mV prints as 0.5 and
    // 32/32 mV as 1 with no separator.
    std::string Fraction = std::to_string(100000 + Units % 100000).substr(1);
    while (!Fraction.empty() && Fraction.back() == '0')
        Fraction.pop_back();
    return std::to_string(Units / 100000) + (Fraction.empty() ? "" : Separator + Fraction);
}

// A JSON string of S: what is not well-formed UTF-8 becomes U+FFFD, control characters escapes.
std::string JsonString(const std::string& S) {
    std::string J = "\"";
    for (std::size_t Pos = 0; Pos < S.size();) {
        const std::size_t Start = Pos;
        // NextUtf8 moves Pos past one code point, or past one malformed stretch, which it reports
        // as NotUtf8. Start keeps where it began, so a well-formed character can be copied byte
        // for byte.
        const char32_t C = NextUtf8(S, Pos);
        if (C == '"' || C == '\\') {
            J += '\\';
            J += static_cast<char>(C);
        } else if (C < 0x20 || (C >= 0x7F && C <= 0x9F)) {
            // DEL and C1 too: JSON allows them raw, but a terminal acts on them.
            char Escape[8];
            std::snprintf(Escape, sizeof Escape, "\\u%04x", static_cast<unsigned>(C));
            J += Escape;
        } else if (C == NotUtf8) {
            J += ReplacementUtf8;
        } else {
            // Other characters, multibyte ones included, go through unchanged as their own UTF-8
            // bytes.
            J.append(S, Start, Pos - Start);
        }
    }
    return J + "\"";
}

// The bytes of S as lowercase hexadecimal, two digits a byte.
std::string HexBytes(const std::string& S) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string H;
    H.reserve(2 * S.size());
    for (const char C : S) {
        const auto U = static_cast<unsigned char>(C);
        // High nibble first: the byte 0xC3 gives "c3".
        H += Digits[U >> 4];
        H += Digits[U & 0xF];
    }
    return H;
}

} // namespace

namespace {

std::string Number(std::uint64_t V) {
    return std::to_string(V);
}

// "1 part", "2 parts", "0 parts".
std::string Counted(std::uint64_t V, const char* One, const char* Many) {
    return Number(V) + " " + (V == 1 ? One : Many);
}

// The offset as std::to_string prints it, and the scale exactly, in mV per step.
std::string CalibrationText(const ChannelCalibration& C, char Separator) {
    return "offset " + std::to_string(C.Offset) + ", scale " + ScaleText(C.Scale, Separator) +
           " mV per step";
}

} // namespace

std::string FactsText(const std::string& Name, const TRecordingFacts& Facts,
                      const TOptions& Options) {
    const char Separator = Options.Export.Decimal();
    const TRecordCounts& R = Facts.Records;
    std::string T = WholeLineText(Name) + "\n";
    // A word is two bytes: 7 bytes read as "7 (3 words, and an odd last byte)".
    T += "  bytes: " + Number(Facts.Bytes) + " (" + Counted(Facts.Bytes / 2, "word", "words") +
         (Facts.Bytes % 2 != 0 ? ", and an odd last byte" : "") + ")\n";
    T += "  samples: " + Number(Facts.Samples) + "\n";
    T += "  records: zero offset A " + Number(R.OffsetA) + ", zero offset B " + Number(R.OffsetB) +
         ", scale A " + Number(R.ScaleA) + ", scale B " + Number(R.ScaleB) + ", skipped " +
         Number(R.Skipped) + ", cut short " + Number(R.CutShort) + "\n";
    for (int C = 0; C < 2; ++C) {
        const TChannelFacts& F = Facts.Channels[C];
        const std::string Channel = C == 0 ? "A" : "B";
        T += "  channel " + Channel + ": " +
             Counted(F.Changes, "calibration change", "calibration changes") + "\n";
        for (const auto& Change : F.First)
            T += "    from sample " + Number(Change.Sample) + ": " +
                 CalibrationText(Change.Calibration, Separator) + "\n";
        // First lists only some changes, while Changes counts all of them: with 12 changes and 5
        // listed, the line says "... and 7 more".
        if (F.Changes > F.First.size())
            T += "    ... and " + Number(F.Changes - F.First.size()) + " more\n";
        // MinSample stands for all four extremes: when it is set, the other three are dereferenced
        // without a check.
        if (F.MinSample)
            T += "    samples " + std::to_string(*F.MinSample) + " to " +
                 std::to_string(*F.MaxSample) + ", mV " + Millivolts(*F.MinThousandths, Separator) +
                 " to " + Millivolts(*F.MaxThousandths, Separator) + "\n";
        else
            T += "    samples none, mV none\n";
    }
    // As the picture's title says it.
    if (Options.Export.Rate)
        T += "  duration: " + DurationText(*Options.Export.Rate, Facts.Samples, Separator) + "\n";
    T += "  text bytes: " + Number(Facts.TextBytes);
    // The part count appears only with --split.
    if (Options.Split != 0) T += " in " + Counted(Facts.Parts, "part", "parts");
    return T + "\n";
}

std::string FactsJson(const std::string& Name, const TRecordingFacts& Facts,
                      const TOptions& Options) {
    const TRecordCounts& R = Facts.Records;
    // An absent value becomes JSON null; a present one goes through the given formatter.
    auto Optional = [](const auto& V, auto Text) { return V ? Text(*V) : std::string("null"); };
    // The name appears twice: as a JSON string, where malformed UTF-8 is replaced, and as hex of
    // its raw bytes, so a script can recover the exact name.
    std::string J = "{\"file\": " + JsonString(Name) + ", \"file_bytes\": \"" + HexBytes(Name) +
                    "\", \"bytes\": " + Number(Facts.Bytes) +
                    ", \"words\": " + Number(Facts.Bytes / 2) +
                    ", \"odd_byte\": " + (Facts.Bytes % 2 != 0 ? "true" : "false") +
                    ", \"samples\": " + Number(Facts.Samples) +
                    ", \"records\": {\"offset_a\": " + Number(R.OffsetA) +
                    ", \"offset_b\": " + Number(R.OffsetB) + ", \"scale_a\": " + Number(R.ScaleA) +
                    ", \"scale_b\": " + Number(R.ScaleB) + ", \"skipped\": " + Number(R.Skipped) +
                    ", \"cut_short\": " + Number(R.CutShort) + "}";
    for (int C = 0; C < 2; ++C) {
        const TChannelFacts& F = Facts.Channels[C];
        J += std::string(", \"") + (C == 0 ? "a" : "b") + "\": {\"changes\": " + Number(F.Changes) +
             ", \"first_changes\": [";
        for (std::size_t I = 0; I < F.First.size(); ++I)
            J += std::string(I != 0 ? ", " : "") + "{\"sample\": " + Number(F.First[I].Sample) +
                 ", \"offset\": " + std::to_string(F.First[I].Calibration.Offset) +
                 ", \"scale_mv\": " + ScaleText(F.First[I].Calibration.Scale, '.') + "}";
        // Numbers whatever -d says: a script reads the same facts on every machine.
        auto Mv = [](std::int64_t V) { return Millivolts(V, '.'); };
        J +=
            "], \"min_sample\": " + Optional(F.MinSample, [](int V) { return std::to_string(V); }) +
            ", \"max_sample\": " + Optional(F.MaxSample, [](int V) { return std::to_string(V); }) +
            ", \"min_mv\": " + Optional(F.MinThousandths, Mv) +
            ", \"max_mv\": " + Optional(F.MaxThousandths, Mv) + "}";
    }
    if (Options.Export.Rate)
        J += ", \"duration_s\": " + DurationSeconds(*Options.Export.Rate, Facts.Samples);
    J += ", \"text_bytes\": " + Number(Facts.TextBytes);
    if (Options.Split != 0) J += ", \"parts\": " + Number(Facts.Parts);
    return J + "}\n";
}

} // namespace tracetext
