// Watches folders of device nodes and links (devices/, /dev, /dev/serial/by-id, ...) and says
// when anything in them changes. Event-driven (on Linux through inotify): nothing runs while
// nothing changes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CDeviceWatcher {
public:
    // `changed` runs on the thread that owns the watcher (the user-interface thread), after
    // any entry appears, disappears, is replaced or re-pointed, or changes attributes or
    // permissions in one of the watched folders. Events that arrive together give one call.
    explicit CDeviceWatcher(std::function<void()> changed);
    ~CDeviceWatcher();
    CDeviceWatcher(const CDeviceWatcher&) = delete;
    CDeviceWatcher& operator=(const CDeviceWatcher&) = delete;

    // Replaces the set of watched folders. A folder that does not exist yet is watched
    // through its nearest existing ancestor until it appears; one that goes away is watched
    // that way again. A folder's appearing counts as a change.
    void Watch(const std::vector<std::string>& folders);
    // Also says when a busy device may have been let go: when a descriptor on `device` is
    // closed, and when process `holder` (0: none known) ends. Replaces an earlier such watch;
    // a watch on the device armed anew never reports closes from before, such as those of the
    // caller's own attempts to open it. A holder that has let go already is reported too.
    void WatchRelease(const std::string& device, long holder);
    void ClearRelease();
    // Both the folders and the release.
    void Clear();

    // The folders watched now, as given to Watch.
    const std::vector<std::string>& folders() const { return m_folders; }

private:
    void OnEvents();
    void HolderEnded();
    void ForgetHolder();

    struct System; // the user-interface half's own: what it watches with

    std::function<void()> m_changed;
    std::vector<std::string> m_folders;
    std::unique_ptr<System> m_system;
};
