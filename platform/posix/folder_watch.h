// inotify over folders of device nodes and links, and over one device's closes, read by
// whoever owns the loop: the panel's device watcher through a socket notifier, the agent
// through its poll() loop. Nothing runs while nothing changes.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

class CFolderWatch {
public:
    // `owner` names the program in the messages on standard error.
    explicit CFolderWatch(std::string owner);
    ~CFolderWatch();
    CFolderWatch(const CFolderWatch&) = delete;
    CFolderWatch& operator=(const CFolderWatch&) = delete;

    // Readable when events wait; -1 when the system gave no watch (said on standard error).
    int Descriptor() const { return m_fd; }

    // Replaces the set of watched folders. A folder that does not exist yet is watched through
    // its nearest existing ancestor until it appears; one that goes away is watched that way
    // again.
    void Watch(const std::vector<std::string>& folders);
    const std::vector<std::string>& folders() const { return m_folders; }

    // Also reports when a descriptor on `device` is closed. Replaces an earlier such watch; a
    // watch armed anew never reports closes from before it.
    void WatchCloses(const std::string& device);
    void ClearCloses();

    // Reads every event that waits. True when something the caller hears of happened: an
    // entry appeared, went, was replaced, re-pointed or changed attributes in a watched
    // folder, a watched folder appeared or went, the device was closed, or events were lost.
    bool TakeEvents();

private:
    // Puts a watch on each folder or, while it is missing, on its nearest existing ancestor.
    // Returns true when a folder now exists that did not at the previous arming.
    bool Arm();

    std::string m_owner;
    int m_fd = -1;
    std::vector<std::string> m_folders;
    std::vector<std::string> m_present; // those of m_folders that existed at the last arming
    // Watch descriptor -> whether a change below it is one the caller hears of (a watched
    // folder itself) or only a reason to look again (an ancestor standing in for one).
    std::unordered_map<int, bool> m_watches;
    int m_deviceWatch = -1;
};
