#pragma once

// Handles of the widget layer's own, each released in one place: moved, never copied.

#include "files/owned.h"

#include <windows.h>

#include <utility>

namespace tracetext {

template <typename T> struct TGdiTraits {
    using TValue = T;
    static T Empty() { return nullptr; }
    static bool Holds(T Object) { return Object != nullptr; }
    static int Release(T Object) { return ::DeleteObject(Object) ? 0 : -1; }
};

// A GDI object made by the program (a font, a region), deleted when it goes or is replaced.
template <typename T> using TGdiObject = TOwned<TGdiTraits<T>>;

using TFont = TGdiObject<HFONT>;
using TRegion = TGdiObject<HRGN>;

// The device context of a window, or of the screen for none, released to that window.
class TWindowDc {
public:
    explicit TWindowDc(HWND Window = nullptr) : FWindow(Window), FDc(::GetDC(Window)) {}
    ~TWindowDc() { Reset(); }
    TWindowDc(TWindowDc&& Other) noexcept
        : FWindow(Other.FWindow), FDc(std::exchange(Other.FDc, nullptr)) {}
    TWindowDc& operator=(TWindowDc&& Other) noexcept {
        if (this != &Other) {
            Reset();
            FWindow = Other.FWindow;
            FDc = std::exchange(Other.FDc, nullptr);
        }
        return *this;
    }
    TWindowDc(const TWindowDc&) = delete;
    TWindowDc& operator=(const TWindowDc&) = delete;

    HDC Get() const { return FDc; }
    explicit operator bool() const { return FDc != nullptr; }

private:
    void Reset() {
        if (HDC Old = std::exchange(FDc, nullptr)) ::ReleaseDC(FWindow, Old);
    }
    HWND FWindow;
    HDC FDc;
};

// An object selected into a device context for a scope, the one before it selected again after.
class TSelection {
public:
    TSelection(HDC Dc, HGDIOBJ Object) : FDc(Dc), FOld(::SelectObject(Dc, Object)) {}
    ~TSelection() { ::SelectObject(FDc, FOld); }
    TSelection(const TSelection&) = delete;
    TSelection& operator=(const TSelection&) = delete;

private:
    HDC FDc;
    HGDIOBJ FOld;
};

} // namespace tracetext
