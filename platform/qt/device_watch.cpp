// Folder watching with inotify, its descriptor read on the owner's thread through a
// QSocketNotifier.
#include "device_watch.h"

#include "device_facts.h"
#include "kernel.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

struct CDeviceWatcher::System {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::vector<std::string> present; // those of m_folders that existed at the last arming
    // Watch descriptor -> whether a change below it is one the caller hears of (a watched
    // folder itself) or only a reason to look again (an ancestor standing in for one).
    std::unordered_map<int, bool> watches;
    int deviceWatch = -1; // the inotify watch on the busy device
    long holder = 0;
    int holderFd = -1; // pidfd of the holder, readable once it has ended
    std::unique_ptr<QSocketNotifier> holderNotifier;
};

CDeviceWatcher::CDeviceWatcher(std::function<void()> changed)
    : m_changed(std::move(changed)),
      m_system(std::make_unique<System>())
{
    m_system->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_system->fd < 0) {
        std::fprintf(stderr, "%s: cannot watch device folders: %s\n", GetProgramIdentity().command,
                     std::strerror(errno));
        return;
    }
    m_system->notifier = std::make_unique<QSocketNotifier>(m_system->fd, QSocketNotifier::Read);
    QObject::connect(m_system->notifier.get(), &QSocketNotifier::activated, [this] { OnEvents(); });
}

CDeviceWatcher::~CDeviceWatcher()
{
    ClearRelease();
    m_system->notifier.reset();
    if (m_system->fd >= 0) ::close(m_system->fd);
}

void CDeviceWatcher::Watch(const std::vector<std::string>& folders)
{
    m_folders = folders;
    m_system->present.clear();
    Arm();
}

void CDeviceWatcher::Clear()
{
    ClearRelease();
    Watch({});
}

void CDeviceWatcher::WatchRelease(const std::string& device, long holder)
{
    if (m_system->fd < 0) return;
    // Removed and added again, so the new watch has a descriptor of its own and closes
    // queued under the old one are not taken for news.
    if (m_system->deviceWatch >= 0) ::inotify_rm_watch(m_system->fd, m_system->deviceWatch);
    m_system->deviceWatch =
        ::inotify_add_watch(m_system->fd, device.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    // A holder that let go between the caller's attempt and this arming closed before the
    // watch stood: one look at who holds the device now (which opens nothing) tells.
    if (holder > 0 && DeviceHolderPid(device) != holder) {
        ForgetHolder();
        QMetaObject::invokeMethod(
            m_system->notifier.get(),
            [this] {
                if (m_changed) m_changed();
            },
            Qt::QueuedConnection);
        return;
    }
    if (holder == m_system->holder && m_system->holderFd >= 0) return;
    ForgetHolder();
    m_system->holder = holder;
    if (holder <= 0) return;
    m_system->holderFd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(holder), 0));
    if (m_system->holderFd < 0) {
        // Gone already (ESRCH): that is the news.
        if (errno == ESRCH)
            QMetaObject::invokeMethod(
                m_system->notifier.get(), [this] { HolderEnded(); }, Qt::QueuedConnection);
        return;
    }
    m_system->holderNotifier = std::make_unique<QSocketNotifier>(m_system->holderFd, QSocketNotifier::Read);
    QObject::connect(m_system->holderNotifier.get(), &QSocketNotifier::activated, [this] { HolderEnded(); });
}

void CDeviceWatcher::ClearRelease()
{
    if (m_system->deviceWatch >= 0 && m_system->fd >= 0)
        ::inotify_rm_watch(m_system->fd, m_system->deviceWatch);
    m_system->deviceWatch = -1;
    ForgetHolder();
}

void CDeviceWatcher::ForgetHolder()
{
    m_system->holderNotifier.reset();
    if (m_system->holderFd >= 0) ::close(m_system->holderFd);
    m_system->holderFd = -1;
    m_system->holder = 0;
}

void CDeviceWatcher::HolderEnded()
{
    // A pidfd stays readable: it is let go before anyone hears of it.
    ForgetHolder();
    if (m_changed) m_changed();
}

bool CDeviceWatcher::Arm()
{
    if (m_system->fd < 0) return false;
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
        const int wd = ::inotify_add_watch(m_system->fd, path.c_str(), mask);
        if (wd < 0) {
            std::fprintf(stderr, "%s: cannot watch %s: %s\n", GetProgramIdentity().command, path.c_str(),
                         std::strerror(errno));
            continue;
        }
        watches[wd] = watches[wd] || reported[path];
    }
    for (const auto& [wd, ignored] : m_system->watches)
        if (!watches.count(wd)) ::inotify_rm_watch(m_system->fd, wd);
    m_system->watches = std::move(watches);

    bool appeared = false;
    for (const std::string& folder : present)
        if (std::find(m_system->present.begin(), m_system->present.end(), folder) == m_system->present.end())
            appeared = true;
    m_system->present = std::move(present);
    return appeared;
}

void CDeviceWatcher::OnEvents()
{
    bool changed = false;
    bool rearm = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_system->fd, buffer, sizeof buffer);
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
            if (event->wd == m_system->deviceWatch && m_system->deviceWatch >= 0) {
                if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) changed = true;
                continue;
            }
            const auto it = m_system->watches.find(event->wd);
            if (it == m_system->watches.end()) continue; // from a watch already replaced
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
    if (changed && m_changed) m_changed();
}
