// Runs a piece of a test as an unprivileged user, so that permission refusals can be tested
// when the suite runs as root.
#pragma once

#include <functional>
#include <optional>
#include <string>

// The user and group the child becomes when this process is root (nobody and nogroup).
constexpr unsigned kUnprivilegedId = 65534;

// Runs `body` in a forked child and returns what it returned. When this process is root, the
// child first drops to kUnprivilegedId as user and group, with no supplementary groups;
// otherwise it keeps this user. Empty when the child could not drop its privileges or did
// not finish normally. The child ends with _exit, so nothing of the parent's state is torn
// down twice; the body should keep to plain system calls and standard-library work.
std::optional<std::string> RunAsUnprivileged(const std::function<std::string()>& body);
