#include "strings/strings.h"

#ifdef _WIN32
#include "textcode/utf16.h"

#include <windows.h>
// The Win32 macro of that name would rename ours.
#undef FormatMessage
#endif

namespace tracetext {

std::string MessageText(const TMessage& Message) {
#ifdef _WIN32
    // The string table of the module holding this code, where a translation would replace the
    // text: the executable's, or tracetext.dll's in whatever program loaded it.
    HMODULE Module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&MessageText), &Module);
    const wchar_t* Text = nullptr;
    const int Length =
        ::LoadStringW(Module, static_cast<UINT>(Message.Id), reinterpret_cast<wchar_t*>(&Text), 0);
    if (Length > 0 && Text != nullptr)
        return Narrow(std::wstring(Text, static_cast<std::size_t>(Length)));
#endif
    return Message.Text;
}

std::string FormatMessage(const TMessage& Message, const std::string& Name) {
    std::string Text = MessageText(Message);
    if (auto At = Text.find("%s"); At != std::string::npos) Text.replace(At, 2, Name);
    return Text;
}

} // namespace tracetext
