#pragma once

#include "files/fileapi.h"
#include "files/owned.h"

namespace tracetext {

struct TFileTraits {
    using TValue = int;
    static constexpr int Empty() { return -1; }
    static constexpr bool Holds(int Fd) { return Fd >= 0; }
    static int Release(int Fd) { return FileApi().Close(Fd); }
};

// A descriptor of the file layer, closed through it; Reset() gives the result of a close that
// must be checked, the destructor drops it.
using TOwnedFile = TOwned<TFileTraits>;

} // namespace tracetext
