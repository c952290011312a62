// Turns the errno of a failed open into the second paragraph of the port error message: the
// device the com number leads to, and what the system says about it.
#include "open_failure.h"

#include "platform/device_facts.h"
#include "platform/foreign_text.h"
#include "platform/kernel.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// "com1-com32 lead to /dev/ttyS0-/dev/ttyS31, ..."
std::string DefaultDevices()
{
    std::string text;
    for (const ComDeviceRange& range : kComDeviceRanges) {
        if (!text.empty()) text += ", ";
        text += "com" + std::to_string(range.first) + "-com" + std::to_string(range.last) + " lead to "
                + range.prefix + "0-" + range.prefix + std::to_string(range.last - range.first);
    }
    return text;
}

} // namespace

CString OpenFailureReason(const CString& name, int error)
{
    const std::string port = name.str();
    const std::string path = ComDevicePath(name);
    const std::string links = ComLinksFolder();
    const std::string anyDevice =
        "A link " + links + "/" + port + " can name any device, for example one in /dev/serial/by-id.";
    if (path.empty())
        return port + " leads to no device: without a link of their own, " + DefaultDevices() + ". "
               + anyDevice;

    const bool linked = path == links + "/" + port;
    const std::string device = linked ? LinkTarget(path) : path;
    // Names the system gives are shown as they are, whatever they hold.
    const std::string leads = port + " leads to " + ForeignText(device, kWholeText)
                              + (linked ? " (through the link " + ForeignText(path, kWholeText) + ")" : "");
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        if (linked) return leads + ", which is not there.";
        return leads + ", which is not there. Without a link of their own, " + DefaultDevices() + ". "
               + anyDevice;
    case EACCES:
    case EPERM:
        if (const std::string problem = DevicePermissionProblem(device); !problem.empty()) return problem;
        return leads + ", which you may not open: " + std::strerror(error) + ".";
    case EBUSY:
    case EWOULDBLOCK: {
        const std::string holder = DeviceHolder(device);
        return leads + ", which is in use by another program"
               + (holder.empty() ? "" : ": " + ForeignText(holder, kWholeText)) + ".";
    }
    case ENOTTY: return leads + ", which is not a serial device.";
    default: return leads + ": " + std::strerror(error) + ".";
    }
}
