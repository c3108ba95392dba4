#include "strings/strings.h"

namespace tracetext {

std::string FormatMessage(const TMessage& Message, const std::string& Name) {
    std::string Text = Message.Text;
    if (auto At = Text.find("%s"); At != std::string::npos) Text.replace(At, 2, Name);
    return Text;
}

} // namespace tracetext
