// Another process holding a device as a program does: open and locked.
#pragma once

#include <string>

#include <sys/types.h>

// A child process that opens and locks `device`, lets it go again unless `keep`, and then
// waits to be ended (SIGKILL and waitpid are the caller's). Its pid once it has done so, or -1
// when it could not lock the device.
pid_t HoldInChild(const std::string& device, bool keep = true);
