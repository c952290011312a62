// What the system says about a device without opening it: who may use it and who holds it.
// Everything comes from stat, access(2) and /proc, so looking never disturbs the device.
#pragma once

#include <string>
#include <vector>

// Empty when this user may read and write the device (or it is not there at all); else the
// reason in words, naming the device's group as the file system has it and the command that
// adds the user to that group (which takes effect at the next login).
std::string DevicePermissionProblem(const std::string& devicePath);

// "process 1234 (tunerhost)" for a process that holds the device locked or open, where
// /proc/locks or /proc/<pid>/fd lets this user see it; else empty.
std::string DeviceHolder(const std::string& devicePath);

// What the link names, made absolute against the link's own folder; empty when `link` is no
// link.
std::string LinkTarget(const std::string& link);

// `path` with every link resolved, made absolute; `path` itself when that cannot be done.
std::string ResolvedPath(const std::string& path);

// The folder of `path` and of every link met on the way from it to the device, each made
// absolute, in that order: where the device's name can appear, vanish or be re-pointed.
std::vector<std::string> FoldersAlongLinks(const std::string& path);
