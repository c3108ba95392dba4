#pragma once

#include "files/owned.h"

#include <windows.h>

namespace tracetext {

struct THandleTraits {
    using TValue = HANDLE;
    static HANDLE Empty() { return INVALID_HANDLE_VALUE; }
    // Some calls say failure with a null handle, others with INVALID_HANDLE_VALUE.
    static bool Holds(HANDLE H) { return H != INVALID_HANDLE_VALUE && H != nullptr; }
    static int Release(HANDLE H) { return ::CloseHandle(H) ? 0 : -1; }
};

// A kernel handle of one's own, closed when it goes.
using TOwnedHandle = TOwned<THandleTraits>;

} // namespace tracetext
