// Prints what a window shows: its title, then the text of every visible window inside it, one a
// line, check boxes as "[x] text" or "[ ] text", pictures as "[picture X,Y WxH]" (their place in
// the window, frame included, in pixels); so that a test sees which page a wizard is on.
// With TEXT, prints only where the middle of the control showing TEXT is in the window, "X Y",
// for a click there.
// Usage: window_texts.exe TITLE [TEXT] (exit status 1 while no window's title starts with TITLE
// or no control shows TEXT)
#include "textcode/utf16.h"

#include <windows.h>

#include <cwchar>
#include <string>
#include <utility>

namespace {

std::string Lines;

std::string Text(HWND W) {
    wchar_t Buffer[1024] = {};
    ::SendMessageTimeoutW(W, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(Buffer), SMTO_ABORTIFHUNG,
                          2000, nullptr);
    return tracetext::Narrow(Buffer);
}

// Where a picture control stands in the top-level window TOP.
std::string Picture(HWND W, HWND Top) {
    RECT Outer = {}, Inner = {};
    ::GetWindowRect(Top, &Outer);
    ::GetWindowRect(W, &Inner);
    return "[picture " + std::to_string(Inner.left - Outer.left) + "," +
           std::to_string(Inner.top - Outer.top) + " " + std::to_string(Inner.right - Inner.left) +
           "x" + std::to_string(Inner.bottom - Inner.top) + "]";
}

BOOL CALLBACK Child(HWND W, LPARAM Top) {
    if (!::IsWindowVisible(W)) return TRUE;
    wchar_t Class[32] = {};
    ::GetClassNameW(W, Class, 32);
    const auto Style = static_cast<DWORD>(::GetWindowLongPtrW(W, GWL_STYLE));
    std::string Line = Text(W);
    const bool Button = lstrcmpiW(Class, L"Button") == 0;
    if (Button &&
        ((Style & BS_TYPEMASK) == BS_CHECKBOX || (Style & BS_TYPEMASK) == BS_AUTOCHECKBOX))
        Line = (::SendMessageW(W, BM_GETCHECK, 0, 0) == BST_CHECKED ? "[x] " : "[ ] ") + Line;
    if (lstrcmpiW(Class, L"Static") == 0 && (Style & SS_TYPEMASK) == SS_BITMAP)
        Line = Picture(W, reinterpret_cast<HWND>(Top));
    if (!Line.empty()) Lines += Line + "\n";
    return TRUE;
}

// The middle of the visible control whose text is the one asked for, in its top-level window.
struct Place {
    std::string Wanted;
    HWND Top;
    std::string Found;
};

BOOL CALLBACK Where(HWND W, LPARAM Asked) {
    auto* P = reinterpret_cast<Place*>(Asked);
    if (!::IsWindowVisible(W) || Text(W) != P->Wanted) return TRUE;
    RECT Outer = {}, Inner = {};
    ::GetWindowRect(P->Top, &Outer);
    ::GetWindowRect(W, &Inner);
    P->Found = std::to_string((Inner.left + Inner.right) / 2 - Outer.left) + " " +
               std::to_string((Inner.top + Inner.bottom) / 2 - Outer.top) + "\n";
    return FALSE;
}

// The first visible top-level window whose title starts with the one asked for: a wizard adds
// to its title page by page.
BOOL CALLBACK TopLevel(HWND W, LPARAM Found) {
    auto* Result = reinterpret_cast<std::pair<const wchar_t*, HWND>*>(Found);
    wchar_t Title[256] = {};
    ::GetWindowTextW(W, Title, 256);
    const std::size_t Length = std::wcslen(Result->first);
    if (!::IsWindowVisible(W) || std::wcsncmp(Title, Result->first, Length) != 0) return TRUE;
    Result->second = W;
    return FALSE;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2 && argc != 3) return 2;
    std::pair<const wchar_t*, HWND> Found{argv[1], nullptr};
    ::EnumWindows(TopLevel, reinterpret_cast<LPARAM>(&Found));
    HWND W = Found.second;
    if (W == nullptr) return 1;
    if (argc == 3) {
        Place P{tracetext::Narrow(argv[2]), W, {}};
        ::EnumChildWindows(W, Where, reinterpret_cast<LPARAM>(&P));
        if (P.Found.empty()) return 1;
        Lines = P.Found;
    } else {
        Lines = Text(W) + "\n";
        ::EnumChildWindows(W, Child, reinterpret_cast<LPARAM>(W));
    }
    DWORD Written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), Lines.data(), static_cast<DWORD>(Lines.size()),
                &Written, nullptr);
    return 0;
}
