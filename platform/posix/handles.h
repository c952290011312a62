// The one table behind every kernel handle, shared by the serial device and the threads.
// A handle carries its object's id, and ids only ever grow, so a stale handle can never reach
// a newer object. Internal to platform/; callers use kernel.h.
#pragma once

#include "wintypes.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace kernel_handles {

struct Object {
    virtual ~Object() = default;
    // Releases what the object holds once its handle has left the table.
    virtual BOOL Close() = 0;
};

struct Table {
    std::mutex mutex;
    std::unordered_map<std::uint64_t, std::shared_ptr<Object>> objects;
    std::uint64_t lastId = 0;
};

Table& Handles();

HANDLE Insert(std::shared_ptr<Object> object);
std::optional<std::uint64_t> IdOf(HANDLE handle);
std::shared_ptr<Object> Remove(HANDLE handle);

template <typename T> std::shared_ptr<T> Find(HANDLE handle)
{
    const auto id = IdOf(handle);
    if (!id) return nullptr;
    Table& table = Handles();
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(*id);
    if (it == table.objects.end()) return nullptr;
    return std::dynamic_pointer_cast<T>(it->second);
}

} // namespace kernel_handles
