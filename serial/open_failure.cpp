// Turns the system error of a failed open into the second paragraph of the port error message: the
// device the com number leads to, and what the system says about it.
#include "open_failure.h"

#include "device_facts.h"
#include "foreign_text.h"
#include "kernel.h"
#include "serial_devices.h"

#include <cstdlib>
#include <string>

namespace {

// The last name of a folder's path: "devices" of ".../tq5m/devices".
std::string LastName(const std::string& folder) { return folder.substr(folder.find_last_of('/') + 1); }

// Why a port that the system names itself would not open, from the system's own reasons: no
// such port, held by another program (the system refuses it then), else its own words.
std::string SystemPortReason(const std::string& port, int error)
{
    const std::string words = SystemErrorText(error);
    switch (KindOfSystemError(error)) {
    case SystemErrorKind::Missing: {
        std::string listed;
        bool isListed = false;
        for (const SerialDevice& d : ScanSerialDevices(DeviceTree::System())) {
            if (!listed.empty()) listed += ", ";
            listed += ForeignText(d.path);
            isListed = isListed || d.AnswersTo(std::atoi(port.c_str() + 3));
        }
        // A port the system lists is there, whatever the error says.
        if (isListed) break;
        return "The system has no port " + port + " now: " + words + ". "
               + (listed.empty() ? "It lists no serial ports." : "The ports it lists: " + listed + ".");
    }
    case SystemErrorKind::Busy:
        return port + " is in use by another program: the system refused it (" + words
               + "). Close that program, then choose the port again under Settings.";
    default: break;
    }
    return port + ": " + words + ".";
}

// Why a device named by its own path would not open.
std::string DirectDeviceReason(const std::string& path, int error)
{
    const std::string device = ForeignText(path, kWholeText);
    switch (KindOfSystemError(error)) {
    case SystemErrorKind::Missing: return device + " is not there.";
    case SystemErrorKind::Refused:
        if (const std::string problem = DevicePermissionProblem(path); !problem.empty()) return problem;
        return device + " may not be opened: " + SystemErrorText(error) + ".";
    case SystemErrorKind::Busy: {
        const std::string holder = DeviceHolder(path);
        return device + " is in use by another program"
               + (holder.empty() ? "" : ": " + ForeignText(holder, kWholeText)) + ".";
    }
    case SystemErrorKind::NotSerial: return device + " is not a serial device.";
    default: return device + ": " + SystemErrorText(error) + ".";
    }
}

} // namespace

CString OpenFailureReason(const CString& name, int error)
{
    const std::string port = name.str();
    const std::string path = ComDevicePath(name);
    const std::string links = ComLinksFolder();
    // Where the system names com ports itself, no links give them devices.
    if (links.empty() && path.empty()) return port + " names no com port.";
    if (links.empty()) return SystemPortReason(port, error);
    const std::string anyDevice =
        "A link " + links + "/" + port + " can name any device, for example one in /dev/serial/by-id.";
    if (path.empty())
        return port + " leads to no device: without a link of their own, " + DefaultComDevicesText() + ". "
               + anyDevice;

    if (path == port) return DirectDeviceReason(path, error);
    const bool ownEntry = path == links + "/" + port;
    // The com number's own entry that is no link (a named pipe, a file put there) leads nowhere.
    if (const std::string kind = ownEntry ? NonDeviceKind(path) : std::string(); !kind.empty())
        return port + " leads to no device: " + ForeignText(path, kWholeText) + " is " + kind
               + ", not a link. " + anyDevice;
    const std::string target = ownEntry ? LinkTarget(path) : std::string();
    const bool linked = !target.empty();
    const std::string device = linked ? target : path;
    // Names the system gives are shown as they are, whatever they hold.
    const std::string leads = port + " leads to " + ForeignText(device, kWholeText)
                              + (linked ? " (through the link " + ForeignText(path, kWholeText) + ")" : "");
    switch (KindOfSystemError(error)) {
    case SystemErrorKind::Missing:
        if (linked) return leads + ", which is not there.";
        // What was looked for: the com number's own link first, then its fixed device.
        return port + ": no link " + LastName(links) + "/" + port + ", and " + ForeignText(device, kWholeText)
               + " is not there. Without a link of their own, " + DefaultComDevicesText() + ". " + anyDevice;
    case SystemErrorKind::Refused:
        if (const std::string problem = DevicePermissionProblem(device); !problem.empty()) return problem;
        return leads + ", which you may not open: " + SystemErrorText(error) + ".";
    case SystemErrorKind::Busy: {
        const std::string holder = DeviceHolder(device);
        return leads + ", which is in use by another program"
               + (holder.empty() ? "" : ": " + ForeignText(holder, kWholeText)) + ".";
    }
    case SystemErrorKind::NotSerial: return leads + ", which is not a serial device.";
    default: return leads + ": " + SystemErrorText(error) + ".";
    }
}
