#pragma once

#include "cli/console.h"
#include "cli/options.h"
#include "cli/plan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tracetext {

enum class TOutcome { Converted, Skipped, Failed };

// What every job of a batch shares.
struct TBatch {
    const TOptions& Options;
    TConsole& Console;
    // The way out of the process, whether by a signal or a closed pipe: no line after it, and
    // no temporary left.
    void BeforeEnd() const;
};

// Message, with the system's reason for ErrorCode when there is one.
std::string WithReason(const std::string& Message, int ErrorCode);

// Runs the jobs that were not refused, up to Options.Jobs at once, each through Each, and gives
// each job's outcome.
std::vector<TOutcome> RunJobs(const std::vector<TJob>& Jobs, const TBatch& Batch,
                              const std::function<TOutcome(std::size_t)>& Each);

// The batch's last line and the exit status.
int Report(const std::vector<TOutcome>& Outcomes, const TOptions& Options);

// The bytes of all the inputs, 0 unless every size is known: for the time a batch has left.
std::uint64_t BatchBytes(const std::vector<std::string>& Inputs);

} // namespace tracetext
