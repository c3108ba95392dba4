/*
 * Holds the table of output types and answers questions about it: lookup by name, the text type,
 * and the name lists that help and refusals print. The table's order is the help's order, and
 * TextKind and TypeNames rely on text being first.
 */
#include "outputs/output.h"

#include "outputs/npy.h"
#include "outputs/picture.h"
#include "outputs/text.h"
#include "outputs/wav.h"

#include <iterator>

namespace tracetext {

namespace {

constexpr TOutputKind Kinds[] = {
    {"text", ".txt", false, true, false, SettleText, MakeText},
    {"csv", ".csv", false, true, true, SettleCsv, MakeText},
    {"npy", ".npy", true, true, false, SettleNpy, MakeNpy},
    {"wav", ".wav", true, false, false, SettleWav, MakeWav},
    {"svg", ".svg", false, false, false, SettleSvg, MakeSvg},
};

} // namespace

std::span<const TOutputKind> OutputKinds() {
    return Kinds;
}

const TOutputKind* OutputKindNamed(const std::string& Name) {
    for (const TOutputKind& K : Kinds)
        if (Name == K.Name) return &K;
    return nullptr;
}

const TOutputKind& TextKind() {
    return Kinds[0];
}

std::string RowTypeNames() {
    std::string List;
    std::size_t Left = 0;
    // Left counts the row types still to list: for text, csv and npy it is 2, 1, then 0, so ", "
    // follows text, " and " follows csv, and nothing follows npy.
    for (const TOutputKind& K : Kinds)
        Left += K.TakesRows ? 1 : 0;
    for (const TOutputKind& K : Kinds) {
        if (!K.TakesRows) continue;
        List += K.Name;
        --Left;
        List += Left > 1 ? ", " : Left == 1 ? " and " : "";
    }
    return List;
}

std::string TypeNames() {
    std::string List;
    for (std::size_t I = 0; I < std::size(Kinds); ++I) {
        List += Kinds[I].Name;
        if (I == 0) List += std::string(" (") + Kinds[I].Extension + ")";
        // With five types, ", " follows the first three, " and " follows the fourth (I = 3), and
        // nothing follows the last.
        List += I + 2 < std::size(Kinds) ? ", " : I + 2 == std::size(Kinds) ? " and " : "";
    }
    return List;
}

std::optional<std::string> CommaBesideComma(const TExportOptions& Export) {
    if (Export.ColumnSeparator == ',' && Export.Decimal() == ',')
        return "a comma cannot separate columns of numbers with a decimal comma; use -d . or "
               "another separator";
    return std::nullopt;
}

} // namespace tracetext
