#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tracetext {

// An option a command line may give: "--Long" and, unless Short is 0, "-Short".
struct TOptionName {
    const char* Long;
    char Short;
    bool TakesValue;
    // A value given only as "--Long=VALUE" (long options only), as GNU's optional_argument.
    bool ValueOptional = false;
};

// One option found on the command line: its index in the table, and its value if it takes one.
struct TArgument {
    std::size_t Option;
    std::string Value;
    bool HasValue = true;
};

// Takes a command line apart as GNU getopt_long does, on every platform alike: options and
// operands in any order, "--" ends the options, "-" is an operand, long names may be shortened
// to any unambiguous prefix, short options cluster ("-qj2").
class TArguments {
public:
    TArguments(int argc, char** argv, const TOptionName* Table, std::size_t Count)
        : FArgc(argc), FArgv(argv), FTable(Table), FCount(Count) {}

    // The next option, or nothing once the options are over or one is wrong (see Error).
    std::optional<TArgument> Next();
    // Why the options ended early, in GNU's words; empty when they did not.
    const std::string& Error() const { return FError; }
    // The operands met so far, in their order.
    const std::vector<std::string>& Operands() const { return FOperands; }

private:
    std::optional<TArgument> Long(const char* Argument);
    std::optional<TArgument> Short();
    std::optional<TArgument> Fail(std::string Why);

    const int FArgc;
    char** const FArgv;
    const TOptionName* const FTable;
    const std::size_t FCount;
    int FNext = 1;                  // the next element of argv to look at
    const char* FCluster = nullptr; // the short options left of the current element
    bool FOptionsOver = false;      // past "--"
    std::string FError;
    std::vector<std::string> FOperands;
};

} // namespace tracetext
