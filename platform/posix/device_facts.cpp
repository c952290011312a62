// Device permissions from stat and access(2); holders from /proc/locks and /proc/<pid>/fd;
// small files read without blocking.
#include "device_facts.h"

#include "foreign_text.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

std::string GroupName(gid_t gid)
{
    group entry{};
    group* found = nullptr;
    std::vector<char> text(16384);
    if (getgrgid_r(gid, &entry, text.data(), text.size(), &found) == 0 && found && found->gr_name)
        return found->gr_name;
    // Both name lookups fall back to the decimal id, such as "1001", when the database has no
    // entry.
    return std::to_string(gid);
}

std::string UserName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> text(16384);
    if (getpwuid_r(uid, &entry, text.data(), text.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return std::to_string(uid);
}

// Whether the group database lists the user in `gid`, whatever this session's groups are.
bool ListedInGroup(uid_t uid, gid_t gid)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> text(16384);
    if (getpwuid_r(uid, &entry, text.data(), text.size(), &found) != 0 || !found) return false;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    // With too few slots, getgrouplist fails and sets count to the number needed, so the list is
    // resized and asked once more. The list includes the user's primary group.
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[static_cast<size_t>(i)] == gid) return true;
    return false;
}

std::string Mode(mode_t mode)
{
    char text[8];
    // Keeps the permission, setuid, setgid and sticky bits, so a character device with mode 020660
    // shows as "0660".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string ProcessName(long pid)
{
    const std::string name = ReadAttribute("/proc/" + std::to_string(pid) + "/comm");
    // When comm cannot be read, the text is just "process 1234".
    return name.empty() ? "process " + std::to_string(pid)
                        : "process " + std::to_string(pid) + " (" + ForeignField(name) + ")";
}

// A file as the kernel knows it, whatever name leads to it.
struct FileId {
    dev_t dev;
    ino_t ino;
    // Orders by device, then inode, so two names for one file meet at the same map key.
    bool operator<(const FileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// The devices looked for, each with the rows of `holders` it answers; a row set to a pid is
// found.
using Wanted = std::map<FileId, std::vector<size_t>>;

void Found(Wanted& wanted, Wanted::iterator at, long pid, std::vector<long>& holders)
{
    // Fills every row asking for this file, then removes the file, so later matches are ignored
    // and searches can stop once the map is empty.
    for (size_t row : at->second) holders[row] = pid;
    wanted.erase(at);
}

// Holders of a lock on a wanted file, from /proc/locks.
void FindLockHolders(Wanted& wanted, std::vector<long>& holders)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (!wanted.empty() && std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF"; a waiter's line has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access, pidText, fileId;
        fields >> number >> kind;
        // Skipping the arrow keeps the later fields aligned on a waiter's line too.
        if (kind == "->") fields >> kind;
        fields >> mode >> access >> pidText >> fileId;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        // The file field is major and minor in hex, then the inode in decimal; a line that does
        // not parse is skipped.
        if (std::sscanf(fileId.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        const auto at = wanted.find({makedev(major, minor), static_cast<ino_t>(inode)});
        const long pid = std::strtol(pidText.c_str(), nullptr, 10);
        // Because found files are removed, the first lock line for a file wins. A pid that does
        // not parse to a positive number is ignored.
        if (at != wanted.end() && pid > 0) Found(wanted, at, pid, holders);
    }
}

// The first process (as /proc lists them) with a descriptor on each wanted file: one pass over
// every descriptor this user may see, each looked up once, ending early when all are found.
void FindOpeners(Wanted& wanted, std::vector<long>& holders)
{
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    while (!wanted.empty()) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only purely numeric entries are processes; entries such as self are skipped.
        if (pid <= 0 || *end != '\0') continue;
        const int fdFolder = ::openat(::dirfd(proc), (std::string(entry->d_name) + "/fd").c_str(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Without the O_DIRECTORY flag, a name that is not a folder could be opened here.
        if (fdFolder < 0) continue; // another user's process, or gone
        DIR* fds = ::fdopendir(fdFolder);
        if (!fds) {
            ::close(fdFolder);
            continue;
        }
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            struct stat target {};
            // stat follows the descriptor's link to the file itself without opening anything.
            if (::fstatat(fdFolder, fd->d_name, &target, 0) != 0) continue;
            const auto at = wanted.find({target.st_dev, target.st_ino});
            if (at == wanted.end()) continue;
            Found(wanted, at, pid, holders);
            // Leaves this process's descriptors; the outer loop's condition then ends the walk
            // over /proc.
            if (wanted.empty()) break;
        }
        ::closedir(fds);
    }
    ::closedir(proc);
}

} // namespace

std::string DevicePermissionProblem(const std::string& devicePath)
{
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0) {
        // A failed stat counts as a permission problem only with EACCES, which means search
        // permission is missing on a folder along the path. A missing device gives no message.
        if (errno != EACCES) return {};
        return "You may not reach " + ForeignField(devicePath, kWholeText)
               + ": a folder on the way to it does not let you in.";
    }
    // access checks the session's real user and group ids and needs both read and write. Errors
    // other than EACCES or EPERM give no message.
    if (::access(devicePath.c_str(), R_OK | W_OK) == 0) return {};
    if (errno != EACCES && errno != EPERM) return {};

    // Names are shown as they are, whatever they hold.
    const std::string shown = ForeignField(devicePath, kWholeText);
    const uid_t uid = ::getuid();
    const std::string user = ForeignField(UserName(uid));
    const std::string group = ForeignField(GroupName(st.st_gid));
    const std::string facts = shown + " belongs to user " + ForeignField(UserName(st.st_uid)) + " and group "
                              + group + " (mode " + Mode(st.st_mode) + ")";
    // Three cases follow. If the group lacks read or write, joining it would not help. If the
    // group database already lists the user, only this session's groups are out of date. Otherwise
    // the user is told how to join.
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return "You may not read and write " + shown + ". " + facts
               + ", and its group may not use it either: ask the administrator to give you access to it.";
    if (ListedInGroup(uid, st.st_gid))
        return "You may not read and write " + shown + ". " + facts + ". You are in group " + group
               + ", but this session started before you were added: log out and log in again.";
    return "You may not read and write " + shown + ". " + facts + ". To be let in, add yourself to group "
           + group + " with\n    sudo usermod -aG " + group + " " + user
           + "\nand log in again: a new group takes effect only at a new login.";
}

namespace {
// The process holding each device (0: none visible), in their order.
std::vector<long> HolderPids(const std::vector<std::string>& devicePaths)
{
    Wanted wanted;
    for (size_t row = 0; row < devicePaths.size(); ++row) {
        struct stat st {};
        // stat follows links, so two paths naming one device share a key and both rows are filled.
        // A path that cannot be stat'ed stays 0.
        if (::stat(devicePaths[row].c_str(), &st) == 0) wanted[{st.st_dev, st.st_ino}].push_back(row);
    }
    std::vector<long> pids(devicePaths.size(), 0);
    // Lock holders are searched first, so a process holding a lock is reported rather than one
    // that merely has the device open.
    FindLockHolders(wanted, pids);
    FindOpeners(wanted, pids);
    return pids;
}
} // namespace

// The one-element list keeps front() valid.
long DeviceHolderPid(const std::string& devicePath) { return HolderPids({devicePath}).front(); }

std::string DeviceHolder(const std::string& devicePath) { return DeviceHolders({devicePath}).front(); }

std::vector<std::string> DeviceHolders(const std::vector<std::string>& devicePaths)
{
    std::vector<std::string> holders;
    // A pid of 0 becomes an empty string, so the rows still line up with the paths given.
    for (long pid : HolderPids(devicePaths)) holders.push_back(pid == 0 ? std::string() : ProcessName(pid));
    return holders;
}

std::string AttributeText(std::string_view bytes)
{
    std::string_view line = bytes.substr(0, std::min(bytes.size(), kAttributeLimit));
    // Keeps at most kAttributeLimit bytes, then only the part before the first newline; when there
    // is none, find gives npos and min keeps everything. Trailing carriage returns and spaces are
    // removed, so "abc \r\nxyz" gives "abc".
    line = line.substr(0, std::min(line.size(), line.find('\n')));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    return std::string(line);
}

std::string ReadAttribute(const std::string& file)
{
    // O_NONBLOCK: opening a FIFO with no writer would wait for one.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    struct stat st {};
    char bytes[kAttributeLimit];
    size_t have = 0;
    // Only regular files are read; a FIFO, device or folder gives an empty result.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        while (have < sizeof bytes) {
            const ssize_t n = ::read(fd, bytes + have, sizeof bytes - have);
            // A read interrupted by a signal is retried; an error or end of file stops reading and
            // keeps what was read.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    return AttributeText({bytes, have});
}

namespace {
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "/dev/sdb" gives "/dev", "/sdb" gives "/", and a bare "sdb" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

std::string LinkTarget(const std::string& link)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    // A non-link or an error gives n below zero, and a result that fills the whole buffer may be
    // cut short; both give an empty string.
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return {};
    const std::string text(target, static_cast<size_t>(n));
    // A relative target is joined to the link's folder without normalising, so /dev/disk/by-id/x
    // pointing to ../../sdb gives /dev/disk/by-id/../../sdb.
    if (text[0] == '/') return text;
    const std::string folder = FolderOf(link);
    return folder == "/" ? "/" + text : folder + "/" + text;
}

std::string NonDeviceKind(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link, like a device, gives an empty string.
    if (::lstat(path.c_str(), &st) != 0) return {};
    switch (st.st_mode & S_IFMT) {
    case S_IFIFO: return "a named pipe";
    case S_IFSOCK: return "a socket";
    case S_IFDIR: return "a folder";
    case S_IFREG: return "a regular file";
    default: return {};
    }
}

std::vector<std::string> FoldersAlongLinks(const std::string& path)
{
    std::vector<std::string> folders;
    std::string at = path;
    // A chain longer than the kernel follows (40) is a loop.
    for (int hops = 0; !at.empty() && hops <= 40; ++hops) {
        const std::string folder = FolderOf(at);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
        at = LinkTarget(at);
    }
    return folders;
}

std::string ResolvedPath(const std::string& path)
{
    char resolved[PATH_MAX];
    // A path that cannot be resolved, such as one that does not exist, is returned unchanged.
    return ::realpath(path.c_str(), resolved) ? resolved : path;
}
