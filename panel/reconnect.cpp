// The line's life after the first connection: a device that goes away is let go and shown as
// such, and the chosen port is opened again by itself as soon as its device can be opened.
#include "control_panel_dlg.h"
#include "device_facts.h"
#include "info_dlg.h"
#include "kernel.h"
#include "signal_monitor_dlg.h"

#include <cstdio>
#include <string>
#include <utility>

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
    const std::string reason = SystemErrorText(error);
    std::fprintf(stderr, "tunerhost: %s (%s) went away: %s\n", static_cast<const char*>(name),
                 serialPort.devicePath.c_str(), reason.c_str());
    KeepLineEvent("lost", reason);
    signalHistory.RecordLineEvent(LineEvent::Lost, WallClockMs());
    lineLost = true;
    serialPort.Close();
    serialPort.portName = name; // the title names the port that went
    EndAnswerWait();            // the loss is told instead
    LineChanged();
    reconnectError = 0;
    if (untriedSinceQuickReopen)
        WatchChosenPort();
    else
        WaitForChosenPort();
}

void CControlPanelDlg::LineChanged()
{
    UpdateTitle();
    if (signalMonitor && signalMonitor->IsWindow()) signalMonitor->LineChanged();
    if (!infoDialog) return;
    const bool connected = serialPort.handle.load() != nullptr;
    infoDialog->ShowLine(connected);
    // What the dialog shows was asked of the module that went: the one now there is asked anew.
    if (connected) SendInformationQueries();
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

void CControlPanelDlg::WaitForChosenPort()
{
    WatchChosenPort();
    if (!serialPort.handle.load() && !chosenPort.IsEmpty()) TryChosenPort(true);
}

void CControlPanelDlg::OnDeviceFoldersChanged() { TryChosenPort(false); }

void CControlPanelDlg::TryChosenPort(bool rightAfterWaiting)
{
    if (serialPort.handle.load()) {
        deviceWatcher.Clear();
        return;
    }
    // A port chosen through its link waits for that link: a link taken away is the operator's
    // doing, not the device coming back, and the default device is some other line.
    if (chosenThroughLink && !ThroughLink(chosenPort)) {
        WatchChosenPort();
        deviceWatcher.ClearRelease();
        return;
    }
    const std::string device = ComDevicePath(chosenPort);
    if (!serialPort.Open(chosenPort)) {
        // Still missing is no news; a device that is there but refused is, once per reason.
        const int error = serialPort.openError;
        if (KindOfSystemError(error) != SystemErrorKind::Missing && error != reconnectError)
            std::fprintf(stderr, "tunerhost: %s (%s) cannot be opened yet: %s\n",
                         static_cast<const char*>(chosenPort), device.c_str(),
                         SystemErrorText(error).c_str());
        reconnectError = error;
        WatchChosenPort(); // the link may lead somewhere else now
        if (KindOfSystemError(error) != SystemErrorKind::Busy) {
            deviceWatcher.ClearRelease();
            return;
        }
        // Busy: tried again when its holder lets go, the moment the holder ends or closes it.
        // The watch is armed after this attempt, so the close of our own try is not news.
        const long holder = DeviceHolderPid(device);
        if (holder == 0) {
            // Whoever holds it, this user cannot see: only the folders tell of changes.
            deviceWatcher.ClearRelease();
            if (!holderUnknownTold)
                std::fprintf(stderr,
                             "tunerhost: %s (%s) is held by a process this user cannot see; waiting "
                             "for a change in its folders\n",
                             static_cast<const char*>(chosenPort), device.c_str());
            holderUnknownTold = true;
            return;
        }
        deviceWatcher.WatchRelease(device, holder);
        return;
    }
    reconnectError = 0;
    holderUnknownTold = false;
    untriedSinceQuickReopen = rightAfterWaiting;
    deviceWatcher.Clear();
    if (!StartReceiveThread()) std::fprintf(stderr, "tunerhost: cannot create the read thread\n");
    std::fprintf(stderr, "tunerhost: %s (%s) is back\n", static_cast<const char*>(chosenPort),
                 serialPort.devicePath.c_str());
    if (std::exchange(lineLost, false)) {
        KeepLineEvent("back");
        signalHistory.RecordLineEvent(LineEvent::Back, WallClockMs());
    } else {
        KeepLineEvent("opened");
    }
    LineChanged();
}

void CControlPanelDlg::KeepLineEvent(const char* event, const std::string& detail)
{
    CString text = FormatString("Line %s: %s (%s)", event, static_cast<const char*>(serialPort.portName),
                                serialPort.devicePath.c_str());
    if (!detail.empty()) text += ": " + CString(detail);
    KeepModuleMessage(text);
}
