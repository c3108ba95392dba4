/*
 * Writes numpy .npy files. TNpyWriter supplies the fixed-size header that TArrayWriter reserves
 * and later rewrites. SettleNpy refuses the settings one array cannot take, and MakeNpy hands a
 * nonzero Settings.Reduce to the rows writer.
 */
#include "outputs/npy.h"

#include "outputs/rows.h"

namespace tracetext {

std::string TNpyWriter::Header(std::uint64_t Frames, std::uint64_t) const {
    // '<f8' marks little-endian doubles and '|u1' single bytes. The shape is (Frames,) for one
    // column, else (Frames, Channels()), such as (5, 2).
    std::string Dict = std::string("{'descr': '") + (ItemBytes() == 8 ? "<f8" : "|u1") +
                       "', 'fortran_order': False, 'shape': (" + std::to_string(Frames) +
                       (Channels() == 1 ? ",), }" : ", " + std::to_string(Channels()) + "), }");
    // Magic, version 1.0, the length of what follows; spaces and a newline fill the room.
    std::string H = "\x93NUMPY\x01";
    // Appended on its own because the literal passed as a C string would end at a zero byte.
    H += '\0';
    // The 10 bytes are the six of the magic, the two of the version and the two of this length
    // field.
    const std::size_t Length = HeaderSize - 10;
    PutLe(H, Length, 2);
    Dict.resize(Length - 1, ' ');
    return H + Dict + "\n";
}

std::optional<std::string> SettleNpy(TOutputRequest& Request) {
    if (const auto Wrong = CheckArrayFile(Request, "an npy file holds one array", "an npy file"))
        return Wrong;
    return RefuseSize(Request);
}

std::unique_ptr<TOutput> MakeNpy(const TOutputSettings& Settings) {
    if (Settings.Reduce != 0) return MakeNpyRows(Settings);
    return std::make_unique<TNpyWriter>(Settings.Export.ExportSource, Settings.Export.Millivolts(),
                                        Settings.BlockSize);
}

} // namespace tracetext
