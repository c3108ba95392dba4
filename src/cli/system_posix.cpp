#include "cli/system.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace tracetext {

namespace {

std::atomic<const char*> Temporaries[MaxJobs];
std::atomic<bool> StatusLineShown{false};

constexpr int Signals[3] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction OldActions[3];

extern "C" void OnSignal(int Signal) {
    // Only calls that are safe in a signal handler: the process ends here.
    for (auto& T : Temporaries)
        if (const char* Name = T.load()) ::unlink(Name);
    if (StatusLineShown.load()) {
        const char NewLine = '\n';
        [[maybe_unused]] const auto Ignored = ::write(STDERR_FILENO, &NewLine, 1);
    }
    ::_exit(128 + Signal);
}

} // namespace

unsigned ProcessorsAvailable() {
    cpu_set_t Set;
    if (::sched_getaffinity(0, sizeof Set, &Set) == 0) return std::max(1, CPU_COUNT(&Set));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool IsTerminal(int Stream) {
    return ::isatty(Stream) == 1;
}

void IgnoreFileSizeLimit() {
    std::signal(SIGXFSZ, SIG_IGN);
}

void RemoveOnInterrupt(unsigned Slot, const char* Name) {
    Temporaries[Slot].store(Name);
}

void StatusLineOnInterrupt(bool Shown) {
    StatusLineShown.store(Shown);
}

// The handlers it replaced come back after it.
TInterruptGuard::TInterruptGuard() {
    struct sigaction Action {};
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    for (int I = 0; I < 3; ++I)
        ::sigaction(Signals[I], &Action, &OldActions[I]);
}

TInterruptGuard::~TInterruptGuard() {
    for (int I = 0; I < 3; ++I)
        ::sigaction(Signals[I], &OldActions[I], nullptr);
}

} // namespace tracetext
