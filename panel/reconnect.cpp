// The line's life after the first connection: a device that goes away is let go and shown as
// such, and the chosen port is opened again by itself as soon as its device can be opened.
#include "control_panel_dlg.h"
#include "device_facts.h"
#include "kernel.h"

#include <cstdio>

namespace {
// Whether `name` leads to its device through a link of its own in the links folder.
bool ThroughLink(const CString& name) { return ComDevicePath(name) == ComLinksFolder() + "/" + name.str(); }
} // namespace

void CControlPanelDlg::ChoosePortToWatch(const CString& name)
{
    chosenPort = name;
    chosenThroughLink = ThroughLink(name);
    reconnectError = 0;
}

void CControlPanelDlg::OnDeviceLost(HANDLE device, int error)
{
    if (serialPort.handle.load() != device) return; // already closed or replaced
    const CString name = serialPort.portName;
    std::fprintf(stderr, "tunerhost: %s (%s) went away: %s\n", static_cast<const char*>(name),
                 serialPort.devicePath.c_str(), SystemErrorText(error).c_str());
    serialPort.Close();
    serialPort.portName = name; // the title names the port that went
    UpdateTitle();
    reconnectError = 0;
    WatchChosenPort();
}

void CControlPanelDlg::WatchChosenPort()
{
    if (serialPort.handle.load() || chosenPort.IsEmpty()) {
        deviceWatcher.Clear();
        return;
    }
    std::vector<std::string> folders = FoldersAlongLinks(ComDevicePath(chosenPort));
    folders.push_back(ComLinksFolder());
    deviceWatcher.Watch(folders);
}

void CControlPanelDlg::OnDeviceFoldersChanged()
{
    if (serialPort.handle.load()) {
        deviceWatcher.Clear();
        return;
    }
    // A port chosen through its link waits for that link: a link taken away is the operator's
    // doing, not the device coming back, and the default device is some other line.
    if (chosenThroughLink && !ThroughLink(chosenPort)) {
        WatchChosenPort();
        return;
    }
    if (!serialPort.Open(chosenPort)) {
        // Still missing is no news; a device that is there but refused is, once per reason.
        const int error = serialPort.openError;
        if (KindOfSystemError(error) != SystemErrorKind::Missing && error != reconnectError)
            std::fprintf(stderr, "tunerhost: %s (%s) cannot be opened yet: %s\n",
                         static_cast<const char*>(chosenPort), ComDevicePath(chosenPort).c_str(),
                         SystemErrorText(error).c_str());
        reconnectError = error;
        WatchChosenPort(); // the link may lead somewhere else now
        return;
    }
    reconnectError = 0;
    deviceWatcher.Clear();
    if (!StartReceiveThread()) std::fprintf(stderr, "tunerhost: cannot create the read thread\n");
    std::fprintf(stderr, "tunerhost: %s (%s) is back\n", static_cast<const char*>(chosenPort),
                 serialPort.devicePath.c_str());
    UpdateTitle();
}
