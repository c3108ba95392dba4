/*
 * Asks the descriptor's terminal for its window size, or gives 0 when ioctl fails.
 */
#include "cli/terminal.h"

#include <sys/ioctl.h>

namespace tracetext {

unsigned TerminalColumns(int Stream) {
    struct winsize Size {};
    if (::ioctl(Stream, TIOCGWINSZ, &Size) != 0) return 0;
    return Size.ws_col;
}

} // namespace tracetext
