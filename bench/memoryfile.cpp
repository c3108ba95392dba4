/*
 * Serves the stream interface from two strings. Read takes bytes from Input at the single position
 * FAt, which OpenRead resets to 0, and ReadAt never moves it. Writes go to Output, or are only
 * counted when KeepOutput is off. The handles 3 and 4 are fixed and every method ignores them, so
 * there is one input and one output at a time.
 */
#include "memoryfile.h"

#include <algorithm>
#include <cstring>

namespace tracetext::test {

int TMemoryStreams::OpenRead(const std::string&) {
    FAt = 0;
    return 3;
}

long long TMemoryStreams::Read(int, void* Buffer, std::size_t Count) {
    // At the end of Input, N is 0, so Read returns 0.
    const std::size_t N = std::min(Count, Input.size() - FAt);
    std::memcpy(Buffer, Input.data() + FAt, N);
    FAt += N;
    return static_cast<long long>(N);
}

long long TMemoryStreams::ReadAt(int, long long Offset, void* Buffer, std::size_t Count) {
    // An offset past the end is clamped to the size, so ReadAt returns 0.
    const auto At = std::min(static_cast<std::size_t>(Offset), Input.size());
    const std::size_t N = std::min(Count, Input.size() - At);
    std::memcpy(Buffer, Input.data() + At, N);
    return static_cast<long long>(N);
}

long long TMemoryStreams::Size(int) {
    return static_cast<long long>(Input.size());
}

long long TMemoryStreams::Position(int) {
    return static_cast<long long>(FAt);
}

// Clearing both lets each benchmark pass count its output from zero.
int TMemoryStreams::Create(const std::string&) {
    Output.clear();
    Written = 0;
    return 4;
}

long long TMemoryStreams::Write(int, const void* Buffer, std::size_t Count) {
    if (KeepOutput) Output.append(static_cast<const char*>(Buffer), Count);
    Written += Count;
    return static_cast<long long>(Count);
}

long long TMemoryStreams::WriteAt(int, long long Offset, const void* Buffer, std::size_t Count) {
    const auto At = static_cast<std::size_t>(Offset);
    if (KeepOutput) {
        // The gap up to the offset is filled with zero bytes, and Written is left unchanged.
        if (Output.size() < At + Count) Output.resize(At + Count);
        Output.replace(At, Count, static_cast<const char*>(Buffer), Count);
    }
    return static_cast<long long>(Count);
}

int TMemoryStreams::Close(int) {
    return 0;
}

bool TMemoryStreams::SameFile(int, const std::string&) {
    return false;
}

} // namespace tracetext::test
