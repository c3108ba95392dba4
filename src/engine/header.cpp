/*
 * Builds the column header line for a line format's channels.
 */
#include "engine/header.h"

namespace tracetext {

std::string HeaderLine(TLineFormat Format, bool Index, bool Time, char Separator, bool Reduced) {
    if (Format == TLineFormat::None) return {};
    const std::string Unit = InMillivolts(Format) ? "[mV]" : "[samples]";
    std::string Line;
    if (Index) Line += std::string("index") + Separator;
    if (Time) Line += std::string("t[s]") + Separator;
    auto Channel = [&](const char* Name) {
        // A separator goes in only after text not already ending in one: Both with ';' and no
        // index or time gives "A[mV];B[mV]\r\n".
        if (!Line.empty() && Line.back() != Separator) Line += Separator;
        if (Reduced)
            Line += std::string(Name) + "_min" + Unit + Separator + Name + "_max" + Unit;
        else
            Line += Name + Unit;
    };
    if (WritesA(Format)) Channel("A");
    if (WritesB(Format)) Channel("B");
    return Line + "\r\n";
}

} // namespace tracetext
