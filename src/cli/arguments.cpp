/*
 * Next walks argv one element at a time, setting operands aside in order and handing out at most
 * one option per call. A cluster of short options stays in FCluster between calls, so "-qj2"
 * yields q, then j with value "2". Long matches a name exactly or by a unique prefix, and Short
 * matches by letter. Fail stores the message, and after that every Next returns nothing, so the
 * caller checks Error once the loop ends.
 */
#include "cli/arguments.h"

#include <cstring>
#include <string_view>
#include <utility>

namespace tracetext {

std::optional<TArgument> TArguments::Next() {
    if (!FError.empty()) return std::nullopt;
    // Keeps reading elements until it reaches a cluster with letters left, so operands are
    // collected without being returned.
    while (FCluster == nullptr || *FCluster == '\0') {
        if (FNext >= FArgc) return std::nullopt;
        const char* A = FArgv[FNext++];
        // A lone "-" and every element after "--" are operands.
        if (FOptionsOver || A[0] != '-' || A[1] == '\0') {
            FOperands.emplace_back(A);
        } else if (A[1] != '-') {
            FCluster = A + 1;
        } else if (A[2] == '\0') {
            FOptionsOver = true;
        } else {
            return Long(A);
        }
    }
    return Short();
}

std::optional<TArgument> TArguments::Long(const char* Argument) {
    const char* Name = Argument + 2;
    const char* Equals = std::strchr(Name, '=');
    const std::string_view Given(Name, Equals ? static_cast<std::size_t>(Equals - Name)
                                              : std::strlen(Name));
    // An exact name wins over the longer names it begins.
    std::vector<std::size_t> Matches;
    for (std::size_t I = 0; I < FCount; ++I) {
        const std::string_view Candidate = FTable[I].Long;
        // An exact name ends the search with that match alone: with "color" and "colors" in the
        // table, "--color" picks the first, while "--col" matches both and is ambiguous.
        if (Candidate == Given) {
            Matches.assign(1, I);
            break;
        }
        if (Candidate.substr(0, Given.size()) == Given) Matches.push_back(I);
    }
    if (Matches.empty()) return Fail(std::string("unrecognized option '") + Argument + "'");
    if (Matches.size() > 1) {
        std::string Why = std::string("option '") + Argument + "' is ambiguous; possibilities:";
        for (std::size_t I : Matches)
            Why.append(" '--").append(FTable[I].Long).append("'");
        return Fail(Why);
    }
    const TOptionName& Option = FTable[Matches[0]];
    // GNU names the option in full here, however it was shortened.
    const std::string Full = std::string("option '--") + Option.Long + "'";
    if (!Option.TakesValue) {
        if (Equals) return Fail(Full + " doesn't allow an argument");
        return TArgument{Matches[0], {}};
    }
    if (Equals) return TArgument{Matches[0], Equals + 1};
    // Without "=", an optional value is reported absent (HasValue false), and the next element is
    // not taken.
    if (Option.ValueOptional) return TArgument{Matches[0], {}, false};
    if (FNext >= FArgc) return Fail(Full + " requires an argument");
    // The next element becomes the value even if it begins with '-'.
    return TArgument{Matches[0], FArgv[FNext++]};
}

std::optional<TArgument> TArguments::Short() {
    const char Letter = *FCluster++;
    std::size_t I = 0;
    while (I < FCount && FTable[I].Short != Letter)
        ++I;
    if (I == FCount) return Fail(std::string("invalid option -- '") + Letter + "'");
    if (!FTable[I].TakesValue) return TArgument{I, {}};
    // The value is the rest of the cluster ("-j2"), or else the next element ("-j 2").
    if (*FCluster != '\0') return TArgument{I, std::exchange(FCluster, nullptr)};
    if (FNext >= FArgc) return Fail(std::string("option requires an argument -- '") + Letter + "'");
    return TArgument{I, FArgv[FNext++]};
}

std::optional<TArgument> TArguments::Fail(std::string Why) {
    FError = std::move(Why);
    return std::nullopt;
}

} // namespace tracetext
