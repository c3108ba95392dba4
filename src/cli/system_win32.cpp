#include "cli/system.h"

#include "unicode/utf16.h"

#include <windows.h>

#include <atomic>
#include <thread>

namespace tracetext {

namespace {

std::atomic<const char*> Temporaries[MaxJobs];
std::atomic<bool> StatusLineShown{false};

BOOL WINAPI OnControl(DWORD Event) {
    // Runs on a thread of its own; the process ends here.
    for (auto& T : Temporaries)
        if (const char* Name = T.load()) ::DeleteFileW(Wide(Name).c_str());
    if (StatusLineShown.load()) {
        DWORD Written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "\n", 1, &Written, nullptr);
    }
    // As a POSIX shell reports SIGINT (2) and SIGTERM (15).
    ::ExitProcess(Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT ? 130 : 143);
    return TRUE;
}

} // namespace

unsigned ProcessorsAvailable() {
    DWORD_PTR Process = 0, System = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &Process, &System) && Process != 0) {
        unsigned Count = 0;
        for (; Process != 0; Process &= Process - 1)
            ++Count;
        return Count;
    }
    const unsigned N = std::thread::hardware_concurrency();
    return N != 0 ? N : 1;
}

bool IsTerminal(int Stream) {
    HANDLE H = ::GetStdHandle(Stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD Mode = 0;
    if (H == INVALID_HANDLE_VALUE || !::GetConsoleMode(H, &Mode)) return false;
    // The status line is drawn with escape sequences, and names are UTF-8.
    ::SetConsoleMode(H, Mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    ::SetConsoleOutputCP(CP_UTF8);
    return true;
}

void IgnoreFileSizeLimit() {
    // Windows has no file size signal: a write past a limit fails by itself.
}

void RemoveOnInterrupt(unsigned Slot, const char* Name) {
    Temporaries[Slot].store(Name);
}

void StatusLineOnInterrupt(bool Shown) {
    StatusLineShown.store(Shown);
}

TInterruptGuard::TInterruptGuard() {
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

TInterruptGuard::~TInterruptGuard() {
    ::SetConsoleCtrlHandler(OnControl, FALSE);
}

} // namespace tracetext
