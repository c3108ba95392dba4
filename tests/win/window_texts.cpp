// Prints what a window shows: its title, then the text of every visible window inside it, one a
// line, check boxes as "[x] text" or "[ ] text"; so that a test sees which page a wizard is on.
// Usage: window_texts.exe TITLE (exit status 1 while no window's title starts with TITLE)
#include "unicode/utf16.h"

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

BOOL CALLBACK Child(HWND W, LPARAM) {
    if (!::IsWindowVisible(W)) return TRUE;
    wchar_t Class[32] = {};
    ::GetClassNameW(W, Class, 32);
    const auto Style = static_cast<DWORD>(::GetWindowLongPtrW(W, GWL_STYLE)) & BS_TYPEMASK;
    std::string Line = Text(W);
    if (lstrcmpiW(Class, L"Button") == 0 && (Style == BS_CHECKBOX || Style == BS_AUTOCHECKBOX))
        Line = (::SendMessageW(W, BM_GETCHECK, 0, 0) == BST_CHECKED ? "[x] " : "[ ] ") + Line;
    if (!Line.empty()) Lines += Line + "\n";
    return TRUE;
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
    if (argc != 2) return 2;
    std::pair<const wchar_t*, HWND> Found{argv[1], nullptr};
    ::EnumWindows(TopLevel, reinterpret_cast<LPARAM>(&Found));
    HWND W = Found.second;
    if (W == nullptr) return 1;
    Lines = Text(W) + "\n";
    ::EnumChildWindows(W, Child, 0);
    DWORD Written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), Lines.data(), static_cast<DWORD>(Lines.size()),
                &Written, nullptr);
    return 0;
}
