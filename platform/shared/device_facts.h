// What the system says about a device without opening it: who may use it and who holds it.
// Everything comes from stat, access(2) and /proc, so looking never disturbs the device.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Empty when this user may read and write the device (or it is not there at all); else the
// reason in words, naming the device's group as the file system has it and the command that
// adds the user to that group (which takes effect at the next login).
std::string DevicePermissionProblem(const std::string& devicePath);

// "process 1234 (tunerhost)" for a process that holds the device locked or open, where
// /proc/locks or /proc/<pid>/fd lets this user see it; else empty.
std::string DeviceHolder(const std::string& devicePath);
// The process id behind DeviceHolder; 0 when none is visible.
long DeviceHolderPid(const std::string& devicePath);

// DeviceHolder for several devices at once, in their order: one reading of /proc/locks and one
// pass over every process's descriptors, however many devices there are.
std::vector<std::string> DeviceHolders(const std::vector<std::string>& devicePaths);

// The first line of a small file such as a sysfs attribute, without its line end and trailing
// blanks. Only a regular file is read, opened without blocking and never beyond its first
// 4 KiB (a sysfs attribute is one page at most): a FIFO, a device or an endless file reads as
// empty or as its first 4 KiB.
std::string ReadAttribute(const std::string& file);
// What ReadAttribute makes of a file's first bytes.
std::string AttributeText(std::string_view bytes);
inline constexpr size_t kAttributeLimit = 4096;

// What the link names, made absolute against the link's own folder; empty when `link` is no
// link.
std::string LinkTarget(const std::string& link);

// What `path` itself is, in words ("a named pipe", "a regular file", ...), when it is neither a
// link nor a device; empty for a link, a device or nothing there.
std::string NonDeviceKind(const std::string& path);

// `path` with every link resolved, made absolute; `path` itself when that cannot be done.
std::string ResolvedPath(const std::string& path);

// The folder of `path` and of every link met on the way from it to the device, each made
// absolute, in that order: where the device's name can appear, vanish or be re-pointed.
std::vector<std::string> FoldersAlongLinks(const std::string& path);
