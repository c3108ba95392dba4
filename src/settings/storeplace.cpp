/*
 * Builds the settings file's path from XDG_CONFIG_HOME when that is absolute. Failing that it uses
 * .config under HOME, then the home folder from the password database, then the root.
 */
#include "settings/storeplace.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tracetext {

std::string SettingsFileName() {
    std::string Base;
    if (const char* X = std::getenv("XDG_CONFIG_HOME"); X != nullptr && X[0] == '/') {
        Base = X;
    } else {
        const char* Home = std::getenv("HOME");
        if (Home == nullptr || Home[0] == '\0') {
            const passwd* Pw = ::getpwuid(::getuid());
            Home = Pw != nullptr ? Pw->pw_dir : "/";
        }
        Base = std::string(Home) + "/.config";
    }
    return Base + "/Vestrel/tracetext.reg";
}

} // namespace tracetext
