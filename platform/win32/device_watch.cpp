// The device watcher on Windows keeps the folders it is given and says nothing: Windows tells
// of serial ports coming and going through device notifications, not through folders, and
// listening to those belongs with the port list's hot-plug, which this build does not have.
// A port that is not open is opened again when the operator picks it (Settings > Serial Port);
// for the same reason a busy port's release is not watched.
#include "device_watch.h"

struct CDeviceWatcher::System {};

CDeviceWatcher::CDeviceWatcher(std::function<void()> changed)
    : m_changed(std::move(changed))
{
}

CDeviceWatcher::~CDeviceWatcher() = default;

void CDeviceWatcher::Watch(const std::vector<std::string>& folders) { m_folders = folders; }

void CDeviceWatcher::WatchRelease(const std::string&, long) {}

void CDeviceWatcher::ClearRelease() {}

void CDeviceWatcher::Clear() { m_folders.clear(); }
