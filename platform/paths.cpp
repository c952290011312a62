// Where the program keeps its files.
#include "kernel.h"

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

// The order of choice is: TQ5M_HOME as it stands, then XDG_CONFIG_HOME plus /tq5m, then HOME plus
// /.config/tq5m, then the home folder from the user database, and finally a path relative to the
// working folder. Empty variables are skipped.
std::string WindowsDirectory()
{
    if (const char* home = std::getenv("TQ5M_HOME"); home && *home) return home;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/tq5m";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/tq5m";
    passwd entry{};
    passwd* found = nullptr;
    char text[4096];
    if (getpwuid_r(getuid(), &entry, text, sizeof text, &found) == 0 && found && found->pw_dir && *found->pw_dir)
        return std::string(found->pw_dir) + "/.config/tq5m";
    return ".config/tq5m";
}
