#pragma once

#include <windows.h>

namespace tracetext {

// A kernel handle of one's own, closed when it goes.
class TOwnedHandle {
public:
    TOwnedHandle() = default;
    explicit TOwnedHandle(HANDLE H) : FHandle(H) {}
    ~TOwnedHandle() { Reset(); }
    TOwnedHandle(TOwnedHandle&& Other) noexcept : FHandle(Other.Release()) {}
    TOwnedHandle& operator=(TOwnedHandle&& Other) noexcept {
        if (this != &Other) {
            Reset();
            FHandle = Other.Release();
        }
        return *this;
    }
    TOwnedHandle(const TOwnedHandle&) = delete;
    TOwnedHandle& operator=(const TOwnedHandle&) = delete;

    HANDLE Get() const { return FHandle; }
    // Some calls say failure with a null handle, others with INVALID_HANDLE_VALUE.
    explicit operator bool() const { return FHandle != INVALID_HANDLE_VALUE && FHandle != nullptr; }
    HANDLE Release() {
        HANDLE H = FHandle;
        FHandle = INVALID_HANDLE_VALUE;
        return H;
    }
    void Reset() {
        if (*this) ::CloseHandle(FHandle);
        FHandle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE FHandle = INVALID_HANDLE_VALUE;
};

} // namespace tracetext
