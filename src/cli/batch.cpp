/*
 * Runs a batch's jobs on several threads, reports how they went, and sums the input sizes for the
 * pace. RunJobs first reports the refused jobs on the console. It then runs the others through
 * Each, with the calling thread as one of the workers. Report turns the outcomes into a summary
 * line and the exit status.
 */
#include "cli/batch.h"

#include "cli/system.h"
#include "cli/temporaries.h"
#include "files/fileapi.h"
#include "files/ownedfile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

namespace tracetext {

// The console is silenced before the temporaries go, so no job's line can follow.
void TBatch::BeforeEnd() const {
    Console.Silence();
    TTemporaries::RemoveAllForGood();
}

std::string WithReason(const std::string& Message, int ErrorCode) {
    return ErrorCode != 0 ? Message + " (" + ErrorText(ErrorCode) + ")" : Message;
}

std::vector<TOutcome> RunJobs(const std::vector<TJob>& Jobs, const TBatch& Batch,
                              const std::function<TOutcome(std::size_t)>& Each) {
    // Refused jobs keep Failed; each runnable slot is overwritten by its worker.
    std::vector<TOutcome> Outcomes(Jobs.size(), TOutcome::Failed);
    std::vector<std::size_t> Runnable;
    for (std::size_t J = 0; J < Jobs.size(); ++J) {
        if (Jobs[J].Refusal.empty())
            Runnable.push_back(J);
        else {
            Batch.Console.Line(Jobs[J].Refusal);
            Batch.Console.Finished(Jobs[J].Input);
        }
    }
    const TInterruptGuard Interrupts([&Batch] { Batch.BeforeEnd(); });
    unsigned Workers = Batch.Options.Jobs != 0 ? Batch.Options.Jobs : ProcessorsAvailable();
    // E.g. Jobs 0, 8 processors and 3 runnable jobs give 3 workers.
    Workers = static_cast<unsigned>(std::min<std::size_t>({Workers, Runnable.size(), MaxJobs}));
    std::atomic<std::size_t> Next{0};
    auto Work = [&] {
        // The atomic post-increment hands each index to one thread only; the slots differ, so no
        // lock is needed.
        for (std::size_t I; (I = Next++) < Runnable.size();)
            Outcomes[Runnable[I]] = Each(Runnable[I]);
    };
    std::vector<std::thread> Threads;
    // W starts at 1 because this thread is a worker too.
    for (unsigned W = 1; W < Workers; ++W) {
        try {
            Threads.emplace_back(Work);
        } catch (const std::system_error&) {
            break; // fewer workers, the same jobs
        }
    }
    Work();
    // Joined before returning: the workers use Outcomes and Runnable by reference.
    for (std::thread& T : Threads)
        T.join();
    return Outcomes;
}

int Report(const std::vector<TOutcome>& Outcomes, const TOptions& Options) {
    std::size_t Converted = 0, Skipped = 0, Failed = 0;
    for (TOutcome O : Outcomes)
        ++(O == TOutcome::Converted ? Converted : O == TOutcome::Skipped ? Skipped : Failed);
    // --info converts nothing: its jobs describe their inputs.
    const char* Done = Options.Info != TOptions::TInfo::None ? "described" : "converted";
    // A single job gets no summary; --quiet hides it only when nothing failed.
    if (Outcomes.size() > 1 && !(Options.Quiet && Failed == 0))
        std::fprintf(stderr, "%s: %zu %s, %zu skipped, %zu failed\n", Program, Converted, Done,
                     Skipped, Failed);
    return Failed == 0 ? 0 : 1;
}

std::uint64_t BatchBytes(const std::vector<std::string>& Inputs) {
    std::uint64_t Sum = 0;
    for (const std::string& Input : Inputs) {
        // A standard input's size is unknown, so the whole total is.
        if (IsStandardInputName(Input)) return 0;
        const TOwnedFile File(FileApi().OpenRead(Input));
        const long long Size = File ? FileApi().Size(File.Get()) : 0;
        Sum += Size > 0 ? static_cast<std::uint64_t>(Size) : 0;
    }
    return Sum;
}

} // namespace tracetext
