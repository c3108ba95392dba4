#include "outputs/wav.h"

namespace tracetext {

std::string TWavWriter::Header(std::uint64_t Frames, std::uint64_t DataBytes) const {
    const std::uint64_t Padded = DataBytes + (DataBytes & 1);
    const std::uint64_t RiffSize = HeaderSize - 8 + Padded;
    const bool Rf64 = RiffSize > FLimit;
    const int Channels = this->Channels();
    std::string H = Rf64 ? "RF64" : "RIFF";
    PutLe(H, Rf64 ? 0xFFFFFFFFu : RiffSize, 4);
    H += "WAVE";
    // The sizes that do not fit 32 bits, or room kept for them.
    H += Rf64 ? "ds64" : "JUNK";
    PutLe(H, 28, 4);
    PutLe(H, Rf64 ? RiffSize : 0, 8);
    PutLe(H, Rf64 ? DataBytes : 0, 8);
    PutLe(H, Rf64 ? Frames : 0, 8);
    PutLe(H, 0, 4); // no table of other chunks' sizes
    H += "fmt ";
    PutLe(H, 16, 4);
    PutLe(H, 1, 2); // PCM
    PutLe(H, static_cast<std::uint64_t>(Channels), 2);
    PutLe(H, FRate, 4);
    PutLe(H, static_cast<std::uint64_t>(FRate) * static_cast<std::uint64_t>(Channels), 4);
    PutLe(H, static_cast<std::uint64_t>(Channels), 2); // bytes a frame
    PutLe(H, 8, 2);                                    // bits a sample
    H += "data";
    PutLe(H, Rf64 ? 0xFFFFFFFFu : DataBytes, 4);
    return H;
}

std::string TWavWriter::Trailer(std::uint64_t DataBytes) const {
    // A chunk of odd size is followed by a pad byte, counted in the RIFF size only.
    return DataBytes & 1 ? std::string(1, '\0') : std::string();
}

std::optional<std::string> SettleWav(TOutputRequest& Request) {
    TOutputSettings& S = Request.Settings;
    if (!Request.FormatGiven) S.Export.DataFormat = 0;
    if (const auto Wrong =
            CheckArrayFile(Request, "a WAV file holds the samples only", "a WAV file"))
        return Wrong;
    if (Request.FormatGiven && S.Export.Millivolts())
        return "a WAV file holds the 8-bit samples; millivolts need text or npy";
    // Readers hold the rate as a signed 32-bit number, though the header has room for more.
    const std::uint64_t Most = 2147483647u;
    const auto Hertz = S.Export.Rate ? S.Export.Rate->WholeHertz() : std::nullopt;
    if (!Hertz || *Hertz < 1 || *Hertz > Most)
        return std::string("a WAV file of ") +
               (S.Export.Channels() == 2 ? "two channels" : "one channel") +
               " needs --rate=HZ, a whole number from 1 to " + std::to_string(Most) +
               (Request.RateAsGiven.empty() ? "" : ", not " + Request.RateAsGiven);
    if (const auto Wrong = RefuseRows(Request)) return Wrong;
    return RefuseSize(Request);
}

std::unique_ptr<TOutput> MakeWav(const TOutputSettings& Settings) {
    return std::make_unique<TWavWriter>(
        Settings.Export.ExportSource,
        static_cast<std::uint32_t>(*Settings.Export.Rate->WholeHertz()), TWavWriter::RiffLimit,
        Settings.BlockSize);
}

} // namespace tracetext
