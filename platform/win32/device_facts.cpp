// What the system says about a device on Windows: it has no device groups to join and no
// links to com ports, and it does not say which program holds a port; so there is nothing to
// add to what opening it says.
#include "device_facts.h"

std::string DevicePermissionProblem(const std::string&) { return {}; }

std::string DeviceHolder(const std::string&) { return {}; }

long DeviceHolderPid(const std::string&) { return 0; }

std::string LinkTarget(const std::string&) { return {}; }

std::string ResolvedPath(const std::string& path) { return path; }

std::vector<std::string> FoldersAlongLinks(const std::string&) { return {}; }
