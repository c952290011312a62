// A serial device behind a kernel handle, shared by the device's opening, reading and
// writing and by its line settings. Internal to platform/; callers use kernel.h.
#pragma once

#include "handles.h"
#include "kernel.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

#include <termios.h>

namespace kernel_handles {

struct Device final : Object {
    int fd = -1;
    int wakeFd = -1; // becomes readable for good once the handle is closed

    // Calls in progress on this device; Close waits for them before releasing the fd,
    // so no call ever touches a closed (or reused) descriptor.
    std::mutex useMutex;
    std::condition_variable idle;
    int users = 0;
    std::atomic<bool> closing{false};

    std::mutex timeoutsMutex;
    COMMTIMEOUTS timeouts{};

    // Readers queue up behind each other; writers have their own lock so that a write
    // goes out while a read is waiting.
    std::mutex readMutex;
    unsigned char input[4096];
    size_t head = 0;
    size_t tail = 0;

    std::mutex writeMutex;

    ~Device() override { Release(); }

    BOOL Close() override;
    void Release();
};

// Holds a device for the length of one call; empty when the handle is unknown or closing.
class DeviceUse {
public:
    explicit DeviceUse(HANDLE handle)
    {
        auto device = Find<Device>(handle);
        if (!device) return;
        std::lock_guard lock(device->useMutex);
        if (device->closing.load()) return;
        ++device->users;
        device_ = std::move(device);
    }
    ~DeviceUse()
    {
        if (!device_) return;
        std::lock_guard lock(device_->useMutex);
        if (--device_->users == 0) device_->idle.notify_all();
    }
    DeviceUse(const DeviceUse&) = delete;
    DeviceUse& operator=(const DeviceUse&) = delete;

    explicit operator bool() const { return device_ != nullptr; }
    Device* operator->() const { return device_.get(); }
    Device& operator*() const { return *device_; }

private:
    std::shared_ptr<Device> device_;
};

// Raw bytes in and out, receiver on, modem status lines ignored, no flow control.
void MakeRaw(termios& tio);

} // namespace kernel_handles
