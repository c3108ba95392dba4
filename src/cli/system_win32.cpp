#include "cli/system.h"

#include "files/fileapi.h"
#include "files/handle_win32.h"
#include "textcode/utf16.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace tracetext {

namespace {

std::atomic<std::function<void()>*> EndHook{nullptr};

BOOL WINAPI OnControl(DWORD Event) {
    // Runs on a thread of its own; the process ends here.
    if (std::function<void()>* Hook = EndHook.load()) (*Hook)();
    // As a POSIX shell reports SIGINT (2), SIGTERM (15) and SIGHUP (1).
    ::ExitProcess(Event == CTRL_C_EVENT || Event == CTRL_BREAK_EVENT ? 130
                  : Event == CTRL_CLOSE_EVENT                        ? 129
                                                                     : 143);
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

namespace {

// Whether the console of standard output (index 0) and of standard error (1) accepted virtual
// terminal processing when IsTerminal asked for it.
std::atomic<bool> EscapesTaken[2];

} // namespace

bool IsTerminal(int Stream) {
    HANDLE H = ::GetStdHandle(Stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD Mode = 0;
    if (H == INVALID_HANDLE_VALUE || !::GetConsoleMode(H, &Mode)) return false;
    // Consoles before Windows 10 refuse the flag: there the status line does without escapes.
    EscapesTaken[Stream == 1 ? 0 : 1] =
        ::SetConsoleMode(H, Mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    // Names are UTF-8.
    ::SetConsoleOutputCP(CP_UTF8);
    return true;
}

bool NamesTerminal(const std::string& Name) {
    const std::string Device = DeviceNameOf(Name);
    return Device == "CON" || Device == "CONOUT$";
}

bool TakesEscapes(int Stream) {
    return EscapesTaken[Stream == 1 ? 0 : 1];
}

void IgnoreFileSizeLimit() {
    // Windows has no file size signal: a write past a limit fails by itself.
}

unsigned long ProcessId() {
    return ::GetCurrentProcessId();
}

std::string ProcessSpace() {
    return "w";
}

bool ProcessRunning(unsigned long Pid) {
    const TOwnedHandle Process(::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(Pid)));
    if (!Process) return ::GetLastError() == ERROR_ACCESS_DENIED;
    // A process that ended is still known while another holds a handle of it.
    return ::WaitForSingleObject(Process.Get(), 0) == WAIT_TIMEOUT;
}

void EndAsClosedPipe() {
    ::ExitProcess(141);
}

struct TInterruptGuard::TState {
    std::function<void()> BeforeEnd;
};

TInterruptGuard::TInterruptGuard(std::function<void()> BeforeEnd) : F(std::make_unique<TState>()) {
    F->BeforeEnd = std::move(BeforeEnd);
    EndHook.store(&F->BeforeEnd);
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

TInterruptGuard::~TInterruptGuard() {
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    EndHook.store(nullptr);
}

} // namespace tracetext
