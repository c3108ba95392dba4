#include "cli/system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tracetext {

unsigned ProcessorsAvailable() {
    cpu_set_t Set;
    if (::sched_getaffinity(0, sizeof Set, &Set) == 0) return std::max(1, CPU_COUNT(&Set));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool IsTerminal(int Stream) {
    return ::isatty(Stream) == 1;
}

bool NamesTerminal(const std::string& Name) {
    struct stat St;
    if (::stat(Name.c_str(), &St) != 0 || !S_ISCHR(St.st_mode)) return false;
    // Opened without becoming the controlling terminal and without waiting for a line.
    const int Fd = ::open(Name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) return false;
    const bool Terminal = ::isatty(Fd) == 1;
    ::close(Fd);
    return Terminal;
}

bool TakesEscapes(int) {
    return true;
}

void IgnoreFileSizeLimit() {
    std::signal(SIGXFSZ, SIG_IGN);
}

unsigned long ProcessId() {
    return static_cast<unsigned long>(::getpid());
}

std::string ProcessSpace() {
    struct stat St;
    if (::stat("/proc/self/ns/pid", &St) != 0) return "0";
    char Text[24];
    std::snprintf(Text, sizeof Text, "%llx", static_cast<unsigned long long>(St.st_ino));
    return Text;
}

bool ProcessRunning(unsigned long Pid) {
    return ::kill(static_cast<pid_t>(Pid), 0) == 0 || errno != ESRCH;
}

void EndAsClosedPipe() {
    // Ignored by whoever started us: the status alone says it.
    struct sigaction Old {};
    if (::sigaction(SIGPIPE, nullptr, &Old) == 0 && !(Old.sa_flags & SA_SIGINFO) &&
        Old.sa_handler == SIG_IGN)
        ::_exit(128 + SIGPIPE);
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t Pipe;
    sigemptyset(&Pipe);
    sigaddset(&Pipe, SIGPIPE);
    ::pthread_sigmask(SIG_UNBLOCK, &Pipe, nullptr);
    ::raise(SIGPIPE);
    ::_exit(128 + SIGPIPE);
}

// The signals are blocked in every thread and taken by one thread of ours with sigwaitinfo, so
// that ending the process is ordinary code that can take locks, not a signal handler.
struct TInterruptGuard::TState {
    std::function<void()> BeforeEnd;
    sigset_t Waited;
    sigset_t OldMask;
    int Wake = 0; // a waited signal, sent to the waiting thread to end it
    std::atomic<bool> Stopping{false};
    std::thread Waiter;
};

namespace {

// Every signal whose default action ends the process and that a program may take.
sigset_t EndingSignals() {
    sigset_t Set;
    sigemptyset(&Set);
    for (int S : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
                  SIGVTALRM, SIGPROF, SIGSTKFLT, SIGIO, SIGPWR})
        sigaddset(&Set, S);
    for (int S = SIGRTMIN; S <= SIGRTMAX; ++S)
        sigaddset(&Set, S);
    return Set;
}

} // namespace

TInterruptGuard::TInterruptGuard(std::function<void()> BeforeEnd) : F(std::make_unique<TState>()) {
    F->BeforeEnd = std::move(BeforeEnd);
    const sigset_t Ending = EndingSignals();
    sigemptyset(&F->Waited);
    for (int S = 1; S < NSIG; ++S) {
        struct sigaction Old {};
        if (sigismember(&Ending, S) != 1 || ::sigaction(S, nullptr, &Old) != 0) continue;
        // Ignored by whoever started us (nohup, a shell's background job): it stays ignored.
        if (!(Old.sa_flags & SA_SIGINFO) && Old.sa_handler == SIG_IGN) continue;
        sigaddset(&F->Waited, S);
        if (F->Wake == 0) F->Wake = S;
    }
    if (F->Wake == 0) return;
    ::pthread_sigmask(SIG_BLOCK, &F->Waited, &F->OldMask);
    TState* State = F.get();
    try {
        F->Waiter = std::thread([State] {
            const pid_t Self = ::getpid();
            for (;;) {
                siginfo_t Info{};
                const int Signal = ::sigwaitinfo(&State->Waited, &Info);
                if (Signal < 0) continue;
                // The guard's own call to end the wait, not a signal from outside.
                if (State->Stopping.load() && Info.si_pid == Self) return;
                State->BeforeEnd();
                ::_exit(128 + Signal);
            }
        });
    } catch (...) {
        // Without a thread the signals keep their usual effect.
        ::pthread_sigmask(SIG_SETMASK, &F->OldMask, nullptr);
        F->Wake = 0;
    }
}

TInterruptGuard::~TInterruptGuard() {
    if (F->Wake == 0) return;
    F->Stopping.store(true);
    ::pthread_kill(F->Waiter.native_handle(), F->Wake);
    F->Waiter.join();
    ::pthread_sigmask(SIG_SETMASK, &F->OldMask, nullptr);
}

} // namespace tracetext
