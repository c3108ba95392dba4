#include "cli/cli.h"

#include "cli/batch.h"
#include "cli/console.h"
#include "cli/conversionjob.h"
#include "cli/infojob.h"
#include "cli/options.h"
#include "cli/plan.h"
#include "cli/system.h"

#include <optional>
#include <vector>

namespace tracetext {

// Parse, plan, run, report.
int CliMain(int argc, char** argv) {
    // Past a file size limit a write then fails, reported like a full disk, instead of the
    // process ending with the last block unwritten.
    IgnoreFileSizeLimit();
    TOptions Options;
    if (const auto Status = ParseOptions(argc, argv, Options)) return *Status;

    if (Options.Info != TOptions::TInfo::None) return RunInfo(Options);
    const std::vector<TJob> Jobs =
        MakePlan(Options.Inputs, Options.HasOutput ? std::optional(Options.Output) : std::nullopt,
                 Options.Split != 0, Options.Type->Extension, Options.OutputDir);
    bool WritesStdout = false, WritesConsole = false;
    for (const TJob& Job : Jobs) {
        if (!Job.Refusal.empty()) continue;
        WritesStdout = WritesStdout || Job.ToStdout();
        WritesConsole = WritesConsole || (!Job.ToStdout() && NamesTerminal(Job.Output));
    }
    // No status line where it would run into the data on the same terminal.
    const bool StatusLine =
        !Options.Quiet && IsTerminal(2) && !(WritesStdout && IsTerminal(1)) && !WritesConsole;
    TConsole Console(StatusLine, Jobs.size(), StatusLine && TakesEscapes(2));
    if (StatusLine) Console.SetBatchBytes(BatchBytes(Options.Inputs));
    const TBatch Batch{Options, Console};
    const std::vector<TOutcome> Outcomes =
        RunJobs(Jobs, Batch, [&](std::size_t J) { return ConvertOrFail(Jobs[J], Batch); });
    Console.End();
    return Report(Outcomes, Options);
}

} // namespace tracetext
