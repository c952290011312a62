// The device watcher on Windows: Windows tells of com ports coming and going through
// WM_DEVICECHANGE, not through folders. Each watcher has a hidden top-level window on the
// user-interface thread that hears the system's port broadcasts (DBT_DEVTYP_PORT, sent to
// top-level windows only) and the arrivals and removals of devices with the com port interface
// it registers for. The one "folder" that stands for them is the port map (com_ports.h): a
// watcher watching it reports every port that comes or goes, a burst of messages as one call.
//
// A removal also ends the program's lines on the port that went, whatever the watcher watches:
// their reads fail at once, so the receive thread hands the loss on as it does when a driver
// fails them itself.
//
// Windows does not tell when a busy port is let go: a busy port is tried again when a port
// comes or goes, or when the operator picks it (Settings > Serial Port).
#include "device_watch.h"

#include "com_ports.h"
#include "window_class.h"
#include "wintypes.h"

#include <initguid.h>

#include <dbt.h>
#include <winioctl.h>

#include <algorithm>

namespace {
constexpr UINT kReport = WM_APP + 3;
constexpr UINT kRegister = WM_APP + 4;

// The com number a port broadcast names; 0 for a device interface (or any other device).
int PortOfMessage(const DEV_BROADCAST_HDR* header)
{
    if (!header || header->dbch_devicetype != DBT_DEVTYP_PORT) return 0;
    const auto* port = reinterpret_cast<const DEV_BROADCAST_PORT_W*>(header);
    return ComNumberOf(std::wstring_view(port->dbcp_name));
}

bool IsAboutComPorts(const DEV_BROADCAST_HDR* header)
{
    if (!header) return false;
    if (header->dbch_devicetype == DBT_DEVTYP_PORT) return true;
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return false;
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    return IsEqualGUID(device->dbcc_classguid, GUID_DEVINTERFACE_COMPORT);
}
} // namespace

struct CDeviceWatcher::System {
    CDeviceWatcher* owner = nullptr;
    HWND window = nullptr;
    HDEVNOTIFY registration = nullptr;
    bool reportPosted = false;

    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<System*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == kReport && self) {
            self->Report();
            return 0;
        }
        if (message == kRegister && self) {
            self->Register();
            return 0;
        }
        if (message != WM_DEVICECHANGE) return DefWindowProcW(window, message, wParam, lParam);
        if (wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE) return TRUE;
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        if (!IsAboutComPorts(header)) return TRUE;
        if (wParam == DBT_DEVICEREMOVECOMPLETE) EndLinesOfRemovedPorts(PortOfMessage(header));
        // The messages of one device (its interface, its port) come together: one report after
        // them.
        if (self && !self->reportPosted) self->reportPosted = PostMessageW(window, kReport, 0, 0);
        return TRUE;
    }

    // Registered once the thread takes its messages again (for the panel, when its window has
    // shown): under Wine the registration starts a thread of its own and talks to the
    // plug-and-play service, which held the panel's first window back by about 15 ms. What
    // came or went before it is not missed: the owner is told once after it, and looks.
    void Register()
    {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = GUID_DEVINTERFACE_COMPORT;
        registration = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        if (!reportPosted) reportPosted = PostMessageW(window, kReport, 0, 0);
    }

    void Report()
    {
        reportPosted = false;
        // A port map read a moment after a removal no longer lists a port whose driver was still
        // taking it down when the removal was told.
        EndLinesOfRemovedPorts(0);
        const std::vector<std::string>& folders = owner->m_folders;
        if (std::find(folders.begin(), folders.end(), kComPortMap) != folders.end() && owner->m_changed)
            owner->m_changed();
    }
};

CDeviceWatcher::CDeviceWatcher(std::function<void()> changed)
    : m_changed(std::move(changed)),
      m_system(std::make_unique<System>())
{
    static const std::wstring className = [] {
        std::wstring name = ProgramWindowClass("DeviceWatch");
        WNDCLASSW c{};
        c.lpfnWndProc = System::Proc;
        c.hInstance = GetModuleHandleW(nullptr);
        c.lpszClassName = name.c_str();
        RegisterClassW(&c);
        return name;
    }();
    m_system->owner = this;
    // Top-level, never shown: a message-only window would not hear the broadcasts.
    m_system->window = CreateWindowExW(WS_EX_TOOLWINDOW, className.c_str(), L"", WS_POPUP, 0, 0, 0, 0,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!m_system->window) return;
    SetWindowLongPtrW(m_system->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_system.get()));
    // The port broadcasts reach the window from now on; the device interfaces' news once it is
    // registered (see Register).
    PostMessageW(m_system->window, kRegister, 0, 0);
}

CDeviceWatcher::~CDeviceWatcher()
{
    if (m_system->registration) UnregisterDeviceNotification(m_system->registration);
    // Destroying the window drops a report still posted to it.
    if (m_system->window) DestroyWindow(m_system->window);
}

void CDeviceWatcher::Watch(const std::vector<std::string>& folders) { m_folders = folders; }

// Windows does not say when a port is let go (see above).
void CDeviceWatcher::WatchRelease(const std::string&, long) {}

void CDeviceWatcher::ClearRelease() {}

void CDeviceWatcher::Clear() { m_folders.clear(); }
