// The handle table and CloseHandle, which serves every kind of handle.
#include "handles.h"

#include "kernel.h"

#include <cerrno>

namespace kernel_handles {

// Never destroyed: detached threads may still run while the process exits.
Table& Handles()
{
    static Table* table = new Table;
    return *table;
}

namespace {
// The id sits above four zero bits, so no handle is null or INVALID_HANDLE_VALUE.
constexpr int kIdShift = 4;
} // namespace

HANDLE Insert(std::shared_ptr<Object> object)
{
    Table& table = Handles();
    std::lock_guard lock(table.mutex);
    const std::uint64_t id = ++table.lastId;
    table.objects.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id << kIdShift));
}

std::optional<std::uint64_t> IdOf(HANDLE handle)
{
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (value == 0 || (value & ((std::uintptr_t{1} << kIdShift) - 1)) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(value >> kIdShift);
}

std::shared_ptr<Object> Remove(HANDLE handle)
{
    const auto id = IdOf(handle);
    if (!id) return nullptr;
    Table& table = Handles();
    std::lock_guard lock(table.mutex);
    const auto it = table.objects.find(*id);
    if (it == table.objects.end()) return nullptr;
    auto object = std::move(it->second);
    table.objects.erase(it);
    return object;
}

} // namespace kernel_handles

BOOL CloseHandle(HANDLE handle)
{
    const std::shared_ptr<kernel_handles::Object> object = kernel_handles::Remove(handle);
    if (!object) {
        errno = EBADF;
        return FALSE;
    }
    return object->Close();
}
