/*
 * Turns negative system-call results into EInOutError, whose message is the code's strerror text.
 */
#include "errors/errors.h"

#include <cerrno>
#include <cstring>

namespace tracetext {

EInOutError::EInOutError(int Code) : Exception(std::strerror(Code)), FErrorCode(Code) {}

long long CheckIo(long long Result) {
    // With errno left at zero, EIO is reported instead.
    if (Result < 0) throw EInOutError(errno != 0 ? errno : EIO);
    return Result;
}

} // namespace tracetext
