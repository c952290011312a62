// What the system says about a device on Windows: it has no device groups to join and no
// links to com ports, and it does not say which program holds a port (the port list tells of
// the program's own refused attempts, see AddDeviceHolders); so there is nothing to add to what
// opening it says. A com port's name appears and vanishes in the system's port map.
#include "device_facts.h"

#include "com_ports.h"
#include "kernel.h"

std::string DevicePermissionProblem(const std::string&) { return {}; }

std::string DeviceHolder(const std::string&) { return {}; }

long DeviceHolderPid(const std::string&) { return 0; }

std::string LinkTarget(const std::string&) { return {}; }

std::string NonDeviceKind(const std::string&) { return {}; }

std::string ResolvedPath(const std::string& path) { return path; }

// "\\.\COM3" is named in the port map, and nowhere else.
std::vector<std::string> FoldersAlongLinks(const std::string& path)
{
    const size_t name = path.find_last_of('\\');
    if (!ComNumberOf(std::string_view(path).substr(name == std::string::npos ? 0 : name + 1))) return {};
    return {kComPortMap};
}
