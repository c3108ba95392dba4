#include "cli/terminal.h"

#include <windows.h>

namespace tracetext {

unsigned TerminalColumns(int Stream) {
    const HANDLE H = ::GetStdHandle(Stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO Info;
    if (H == INVALID_HANDLE_VALUE || H == nullptr || !::GetConsoleScreenBufferInfo(H, &Info))
        return 0;
    // The visible window, not the buffer, which may be far wider.
    const int Columns = Info.srWindow.Right - Info.srWindow.Left + 1;
    return Columns > 0 ? static_cast<unsigned>(Columns) : 0;
}

} // namespace tracetext
