#pragma once

// The converter's usage errors as a user meets them: exit status 2 and one line that says why.
#include "support/testsupport.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tracetext::test {

// What the converter writes on standard error for a usage error.
inline std::string UsageText(const std::string& What) {
    return "tracetext-cli: " + What + "\nTry 'tracetext-cli --help' for more information.\n";
}

// A command line, the input left out, and the usage error it must give.
struct TUsageCase {
    std::vector<std::string> Args;
    std::string Message;
};

// Runs every case with Input after its arguments and expects its usage error.
inline void ExpectUsageErrors(const std::vector<TUsageCase>& Cases, const std::string& Input,
                              const std::function<TProcessResult(std::vector<std::string>)>& Run) {
    for (const auto& C : Cases) {
        std::vector<std::string> Args = C.Args;
        Args.push_back(Input);
        const TProcessResult R = Run(Args);
        EXPECT_EQ(R.Status, 2) << ::testing::PrintToString(C.Args);
        EXPECT_EQ(R.Err, UsageText(C.Message)) << ::testing::PrintToString(C.Args);
    }
}

} // namespace tracetext::test
