#pragma once

#include <string>

namespace tracetext {

// Where the store lives: $XDG_CONFIG_HOME/Vestrel/tracetext.reg, or ~/.config/... .
std::string SettingsFileName();

} // namespace tracetext
