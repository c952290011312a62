// Where the program keeps its files on POSIX.
#include "kernel.h"

#include <cstdlib>
#include <string>

#include <pwd.h>
#include <unistd.h>

std::string WindowsDirectory()
{
    const ProgramIdentity& identity = GetProgramIdentity();
    // An empty variable name, or a variable unset or empty, skips this step; when it is used, its
    // value is the folder itself, with no folder name added.
    if (*identity.homeVariable)
        if (const char* home = std::getenv(identity.homeVariable); home && *home) return home;
    const std::string folder = std::string("/") + identity.folderName;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + folder;
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config" + folder;
    // With neither variable set, the home folder comes from the password database.
    passwd entry{};
    passwd* found = nullptr;
    char text[4096];
    if (getpwuid_r(getuid(), &entry, text, sizeof text, &found) == 0 && found && found->pw_dir
        && *found->pw_dir)
        return std::string(found->pw_dir) + "/.config" + folder;
    // The last resort is relative, so it depends on the working directory.
    return ".config" + folder;
}
