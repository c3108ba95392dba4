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
    // The executable's string table, where a translation would replace the text.
    const wchar_t* Text = nullptr;
    const int Length = ::LoadStringW(::GetModuleHandleW(nullptr), static_cast<UINT>(Message.Id),
                                     reinterpret_cast<wchar_t*>(&Text), 0);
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
