#pragma once

#include "files/fileapi.h"

#include <utility>

namespace tracetext {

// A descriptor of the file layer held by one owner and closed through the layer when it goes;
// Close gives the result of a close that must be checked.
class TOwnedFile {
public:
    TOwnedFile() = default;
    explicit TOwnedFile(int Fd) : FFd(Fd) {}
    // A failing close must not escape a destructor.
    ~TOwnedFile() { Close(); }
    TOwnedFile(TOwnedFile&& Other) noexcept : FFd(Other.Release()) {}
    TOwnedFile& operator=(TOwnedFile&& Other) noexcept {
        if (this != &Other) {
            Close();
            FFd = Other.Release();
        }
        return *this;
    }
    TOwnedFile(const TOwnedFile&) = delete;
    TOwnedFile& operator=(const TOwnedFile&) = delete;

    int Get() const { return FFd; }
    explicit operator bool() const { return FFd >= 0; }
    int Release() { return std::exchange(FFd, -1); }
    // Closes the file now; 0 when there was none.
    int Close() { return FFd >= 0 ? FileApi().Close(Release()) : 0; }

private:
    int FFd = -1;
};

} // namespace tracetext
