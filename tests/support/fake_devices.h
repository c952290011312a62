// A /dev and /sys made up in a folder, laid out as the kernel and udev lay them out: a tty's
// class entry leads to its place under the device that carries it. The program is shown it
// through TQ5M_DEVICE_TREE (TempHome points that at deviceTree()).
#pragma once

#include "serial_devices.h"

#include <filesystem>
#include <map>
#include <string>

class TempHome;

class FakeDevices {
public:
    // The tree in `root` (its dev/ and sys/), with com links in `devices`.
    FakeDevices(std::string root, std::string devices);
    // The tree TempHome's TQ5M_DEVICE_TREE names.
    explicit FakeDevices(const TempHome& home);

    std::string dev() const { return m_root + "/dev"; }
    std::string sys() const { return m_root + "/sys"; }
    DeviceTree Tree() const { return {m_devices, dev(), sys()}; }

    // A USB adapter: the USB device with its maker, product and serial number, its tty below
    // the interface (an ACM modem's directly, a usb-serial port's below the port), the node,
    // and the by-id name when one is given.
    void PlugUsb(const std::string& node, const std::string& maker, const std::string& product,
                 const std::string& serial, const std::string& byId = {}, bool acm = false);
    // A built-in port: its tty under the platform device, with the UART type sysfs reports.
    void AddBuiltIn(const std::string& node, int uartType);
    // Pulls a device out: its node and by-id names go, then what sysfs had of it.
    void Unplug(const std::string& node);

    // `count` devices of the kinds an operator meets: first two adapters of the same type
    // that differ only in their serial numbers, then built-in ports, USB modems, adapters
    // with and without stable names, in turn.
    void AddMixedSet(int count);

    static void Write(const std::filesystem::path& file, const std::string& text);

private:
    std::filesystem::path ClassEntry(const std::string& node) const;

    std::string m_root;
    std::string m_devices;
    int m_ports = 0;
    int m_mixed = 0; // devices AddMixedSet made
    std::map<std::string, std::filesystem::path> m_usb;
};
