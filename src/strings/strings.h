#pragma once

#include <string>

namespace tracetext {

// One of the program's own messages: its number in the string table and its text.
struct TMessage {
    int Id;
    const char* Text;
};

inline constexpr TMessage MsgUnableToCreate{65350, "Unable to create %s"};
inline constexpr TMessage MsgUnableToOpen{65351, "Unable to open %s"};
inline constexpr TMessage MsgConversionHalted{65352, "Conversion halted on the user request."};
inline constexpr TMessage MsgConversionCompleted{65353, "Conversion completed successfully."};
inline constexpr TMessage MsgConversionProblem{
    65354, "Problem has occured during conversion. The reason can be one of following:\r\n"
           "- the disk is full\r\n"
           "- the source file is corrupted"};

// The message's text: from the executable's string table where there is one, else Text.
std::string MessageText(const TMessage& Message);
// The message's text with its "%s" replaced by Name.
std::string FormatMessage(const TMessage& Message, const std::string& Name = {});

} // namespace tracetext
