#include "folder_watch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Entries in a watched folder: created, removed, renamed in or out (a link replaced by
// rename), or with new attributes (owner, group, mode). Opening and closing a device is not
// a change, so the program's own use of a device never wakes it.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
                                   | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// An ancestor only matters when something is created or renamed into it, or it goes itself.
constexpr uint32_t kAncestorEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Events after which a watch no longer stands where it should.
constexpr uint32_t kGoneEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder above `path`, lexically; "/" stays "/", a relative name without a slash has ".".
std::string Parent(const std::string& path)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// The folder itself when it exists, else its nearest existing ancestor; empty when none.
std::string NearestExisting(const std::string& folder)
{
    std::string p = folder;
    for (;;) {
        if (IsFolder(p)) return p;
        const std::string up = Parent(p);
        if (up == p) return {};
        p = up;
    }
}

} // namespace

CFolderWatch::CFolderWatch(std::string owner)
    : m_owner(std::move(owner)),
      m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_fd < 0)
        std::fprintf(stderr, "%s: cannot watch device folders: %s\n", m_owner.c_str(), std::strerror(errno));
}

CFolderWatch::~CFolderWatch()
{
    if (m_fd >= 0) ::close(m_fd);
}

void CFolderWatch::Watch(const std::vector<std::string>& folders)
{
    m_folders = folders;
    m_present.clear();
    Arm();
}

void CFolderWatch::WatchCloses(const std::string& device)
{
    if (m_fd < 0) return;
    // Removed and added again, so the new watch has a descriptor of its own and closes
    // queued under the old one are not taken for news.
    ClearCloses();
    m_deviceWatch = ::inotify_add_watch(m_fd, device.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
}

void CFolderWatch::ClearCloses()
{
    if (m_deviceWatch >= 0 && m_fd >= 0) ::inotify_rm_watch(m_fd, m_deviceWatch);
    m_deviceWatch = -1;
}

bool CFolderWatch::Arm()
{
    if (m_fd < 0) return false;
    // Several folders may wait on one ancestor, and an ancestor may be a watched folder
    // itself: masks add up per path.
    std::map<std::string, uint32_t> masks;
    std::map<std::string, bool> reported;
    std::vector<std::string> present;
    for (const std::string& folder : m_folders) {
        const std::string at = NearestExisting(folder);
        if (at.empty()) continue;
        const bool exists = at == folder;
        masks[at] |= exists ? kFolderEvents : kAncestorEvents;
        reported[at] = reported[at] || exists;
        if (exists) present.push_back(folder);
    }

    std::unordered_map<int, bool> watches;
    for (const auto& [path, mask] : masks) {
        const int wd = ::inotify_add_watch(m_fd, path.c_str(), mask);
        if (wd < 0) {
            std::fprintf(stderr, "%s: cannot watch %s: %s\n", m_owner.c_str(), path.c_str(),
                         std::strerror(errno));
            continue;
        }
        watches[wd] = watches[wd] || reported[path];
    }
    for (const auto& [wd, ignored] : m_watches)
        if (!watches.count(wd)) ::inotify_rm_watch(m_fd, wd);
    m_watches = std::move(watches);

    bool appeared = false;
    for (const std::string& folder : present)
        if (std::find(m_present.begin(), m_present.end(), folder) == m_present.end()) appeared = true;
    m_present = std::move(present);
    return appeared;
}

bool CFolderWatch::TakeEvents()
{
    if (m_fd < 0) return false;
    bool changed = false;
    bool rearm = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            break; // EAGAIN: all taken
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                rearm = true;
                changed = true; // events were lost: anything may have changed
                continue;
            }
            if (event->wd == m_deviceWatch && m_deviceWatch >= 0) {
                if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) changed = true;
                continue;
            }
            const auto it = m_watches.find(event->wd);
            if (it == m_watches.end()) continue; // from a watch already replaced
            if (event->mask & kGoneEvents) {
                rearm = true;
                changed = changed || it->second; // a watched folder went, and its entries with it
                continue;
            }
            if (it->second)
                changed = true;
            else
                rearm = true; // something came into an ancestor: perhaps the folder awaited
        }
    }
    if (rearm && Arm()) changed = true;
    return changed;
}
