#pragma once

#include <filesystem>
#include <string>

namespace tracetext::view {

// 128 bits from the system's source of randomness, as 32 hexadecimal digits.
std::string RandomToken();
// A new folder of this user's alone in the system's temporary folder, for the exports on their
// way to the browser.
std::filesystem::path MakeScratchFolder();
// Starts the user's browser on Address (xdg-open; ShellExecute on Windows) without waiting for
// it; false, with the reason in Why, when it cannot be started.
bool OpenBrowser(const std::string& Address, std::string& Why);
#ifdef _WIN32
// The recording the user picks in the system's file dialog; "" when none is picked.
std::string ChooseRecording();
#endif

} // namespace tracetext::view
