// Device permissions from stat and access(2); holders from /proc/locks and /proc/<pid>/fd.
#include "device_facts.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <dirent.h>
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
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string ProcessName(long pid)
{
    std::string name;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, name);
    return name.empty() ? "process " + std::to_string(pid)
                        : "process " + std::to_string(pid) + " (" + name + ")";
}

// The pid of a lock on the file (dev, ino) in /proc/locks; 0 when none is listed.
long LockHolder(const struct stat& st)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF"; a waiter's line has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access, pidText, fileId;
        fields >> number >> kind;
        if (kind == "->") fields >> kind;
        fields >> mode >> access >> pidText >> fileId;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(fileId.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
        if (makedev(major, minor) != st.st_dev || inode != st.st_ino) continue;
        const long pid = std::strtol(pidText.c_str(), nullptr, 10);
        if (pid > 0) return pid;
    }
    return 0;
}

// The first process (lowest pid first, as /proc lists them) with a descriptor on the file.
long OpenerOf(const struct stat& st)
{
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    long holder = 0;
    while (holder == 0) {
        const dirent* entry = ::readdir(proc);
        if (!entry) break;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::string fdFolder = "/proc/" + std::string(entry->d_name) + "/fd";
        DIR* fds = ::opendir(fdFolder.c_str());
        if (!fds) continue; // another user's process, or gone
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            struct stat target {};
            // stat follows the descriptor's link to the file itself without opening anything.
            if (::stat((fdFolder + "/" + fd->d_name).c_str(), &target) != 0) continue;
            if (target.st_dev == st.st_dev && target.st_ino == st.st_ino) {
                holder = pid;
                break;
            }
        }
        ::closedir(fds);
    }
    ::closedir(proc);
    return holder;
}

} // namespace

std::string DevicePermissionProblem(const std::string& devicePath)
{
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0) {
        if (errno != EACCES) return {};
        return "You may not reach " + devicePath + ": a folder on the way to it does not let you in.";
    }
    if (::access(devicePath.c_str(), R_OK | W_OK) == 0) return {};
    if (errno != EACCES && errno != EPERM) return {};

    const uid_t uid = ::getuid();
    const std::string user = UserName(uid);
    const std::string group = GroupName(st.st_gid);
    const std::string facts = devicePath + " belongs to user " + UserName(st.st_uid) + " and group " + group
                              + " (mode " + Mode(st.st_mode) + ")";
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return "You may not read and write " + devicePath + ". " + facts
               + ", and its group may not use it either: ask the administrator to give you access to it.";
    if (ListedInGroup(uid, st.st_gid))
        return "You may not read and write " + devicePath + ". " + facts + ". You are in group " + group
               + ", but this session started before you were added: log out and log in again.";
    return "You may not read and write " + devicePath + ". " + facts
           + ". To be let in, add yourself to group " + group + " with\n    sudo usermod -aG " + group + " "
           + user + "\nand log in again: a new group takes effect only at a new login.";
}

std::string DeviceHolder(const std::string& devicePath)
{
    struct stat st {};
    if (::stat(devicePath.c_str(), &st) != 0) return {};
    long pid = LockHolder(st);
    if (pid == 0) pid = OpenerOf(st);
    return pid == 0 ? std::string() : ProcessName(pid);
}

namespace {
std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

std::string LinkTarget(const std::string& link)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
    if (n <= 0 || n == static_cast<ssize_t>(sizeof target)) return {};
    const std::string text(target, static_cast<size_t>(n));
    if (text[0] == '/') return text;
    const std::string folder = FolderOf(link);
    return folder == "/" ? "/" + text : folder + "/" + text;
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
    return ::realpath(path.c_str(), resolved) ? resolved : path;
}
