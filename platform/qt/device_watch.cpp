// Folder watching with inotify, its descriptor read on the owner's thread through a
// QSocketNotifier; a busy device's holder ending heard through its pidfd.
#include "device_watch.h"

#include "device_facts.h"
#include "folder_watch.h"
#include "kernel.h"

#include <QSocketNotifier>

#include <cerrno>

#include <sys/syscall.h>
#include <unistd.h>

struct CDeviceWatcher::System {
    CFolderWatch inotify{GetProgramIdentity().command};
    std::unique_ptr<QSocketNotifier> notifier;
    long holder = 0;
    int holderFd = -1; // pidfd of the holder, readable once it has ended
    std::unique_ptr<QSocketNotifier> holderNotifier;
};

CDeviceWatcher::CDeviceWatcher(std::function<void()> changed)
    : m_changed(std::move(changed)),
      m_system(std::make_unique<System>())
{
    const int fd = m_system->inotify.Descriptor();
    if (fd < 0) return;
    m_system->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_system->notifier.get(), &QSocketNotifier::activated, [this] { OnEvents(); });
}

CDeviceWatcher::~CDeviceWatcher()
{
    ClearRelease();
    m_system->notifier.reset();
}

void CDeviceWatcher::Watch(const std::vector<std::string>& folders)
{
    m_folders = folders;
    m_system->inotify.Watch(folders);
}

void CDeviceWatcher::Clear()
{
    ClearRelease();
    Watch({});
}

void CDeviceWatcher::WatchRelease(const std::string& device, long holder)
{
    if (m_system->inotify.Descriptor() < 0) return;
    m_system->inotify.WatchCloses(device);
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
    m_system->inotify.ClearCloses();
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

void CDeviceWatcher::OnEvents()
{
    if (m_system->inotify.TakeEvents() && m_changed) m_changed();
}
