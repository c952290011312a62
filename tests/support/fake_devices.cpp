// The made-up device tree.
#include "fake_devices.h"

#include "test_env.h"

#include <fstream>

namespace fs = std::filesystem;

// Both folders are made up front: Unplug iterates serial/by-id, and every device puts a class
// entry link in class/tty.
FakeDevices::FakeDevices(std::string root, std::string devices)
    : m_root(std::move(root)),
      m_devices(std::move(devices))
{
    fs::create_directories(dev() + "/serial/by-id");
    fs::create_directories(sys() + "/class/tty");
}

FakeDevices::FakeDevices(const TempHome& home)
    : FakeDevices(home.deviceTree(), home.devices())
{
}

void FakeDevices::PlugUsb(const std::string& node, const std::string& maker, const std::string& product,
                          const std::string& serial, const std::string& byId, bool acm)
{
    // Each adapter takes the next port name (1-1, 1-2, …), so no two USB devices share a sysfs
    // folder.
    const std::string usb = "1-" + std::to_string(++m_ports);
    const fs::path device = fs::path(sys()) / "devices/pci0000:00/0000:00:14.0/usb1" / usb;
    const fs::path interface = device / (usb + ":1.0");
    // Modems and usb-serial adapters get different vendor and product ids. An empty maker, product
    // or serial leaves its file out.
    Write(device / "idVendor", acm ? "2341" : "0403");
    Write(device / "idProduct", acm ? "0043" : "6001");
    if (!maker.empty()) Write(device / "manufacturer", maker);
    if (!product.empty()) Write(device / "product", product);
    if (!serial.empty()) Write(device / "serial", serial);
    // An ACM tty sits in the interface's tty folder, and its device link climbs back to the
    // interface. A usb-serial tty sits below a port folder named after the node, and its link
    // leads to that port folder.
    const fs::path tty = acm ? interface / "tty" / node : interface / node / "tty" / node;
    fs::create_directories(tty);
    fs::create_directory_symlink(acm ? "../../../" + usb + ":1.0" : "../../../" + node, tty / "device");
    Write(tty / "dev", "188:0");
    // The link is relative to class/tty, so it resolves inside ROOT and not against the real /sys.
    fs::create_directory_symlink(fs::relative(tty, fs::path(sys()) / "class/tty"), ClassEntry(node));
    Write(fs::path(dev()) / node, "");
    if (!byId.empty()) fs::create_symlink("../../" + node, fs::path(dev()) / "serial/by-id" / byId);
    m_usb[node] = device;
}

void FakeDevices::AddBuiltIn(const std::string& node, int uartType)
{
    const fs::path tty = fs::path(sys()) / "devices/platform/serial8250/tty" / node;
    Write(tty / "type", std::to_string(uartType));
    // Three folders up from the tty is platform/, so the link leads to serial8250, the platform
    // device it hangs below.
    fs::create_directory_symlink("../../../serial8250", tty / "device");
    fs::create_directory_symlink(fs::relative(tty, fs::path(sys()) / "class/tty"), ClassEntry(node));
    Write(fs::path(dev()) / node, "");
}

void FakeDevices::Unplug(const std::string& node)
{
    const fs::path nodePath = fs::path(dev()) / node;
    // Only by-id links whose target is this node go; links to other nodes stay.
    for (const auto& entry : fs::directory_iterator(fs::path(dev()) / "serial/by-id"))
        if (fs::read_symlink(entry.path()).filename() == node) fs::remove(entry.path());
    fs::remove(nodePath);
    fs::remove(ClassEntry(node));
    // Built-in ports have no m_usb entry, so their platform tty folder stays after Unplug.
    if (auto found = m_usb.find(node); found != m_usb.end()) fs::remove_all(found->second);
}

void FakeDevices::AddMixedSet(int count)
{
    int serialPort = 0, usbSerial = 0, modem = 0;
    for (int i = 0; i < count; ++i, ++m_mixed) {
        const std::string n = std::to_string(m_mixed);
        // Devices 0 and 1 both take case 0: two FTDI adapters differing only by serial. After
        // that, m_mixed % 4 picks: 2 modem, 3 CP2102 with by-id, 4 FTDI, 5 built-in, 6 modem, 7
        // CP2102 without by-id (7 % 8 is not 3), and 11 is stable again.
        switch (m_mixed < 2 ? 0 : m_mixed % 4) {
        case 0: {
            const std::string serial = "A10KX2B" + n;
            PlugUsb("ttyUSB" + std::to_string(usbSerial++), "FTDI", "FT232R USB UART", serial,
                    "usb-FTDI_FT232R_USB_UART_" + serial + "-if00-port0");
            break;
        }
        case 1: AddBuiltIn("ttyS" + std::to_string(serialPort++), 4); break;
        case 2: {
            const std::string serial = "7543" + n;
            PlugUsb("ttyACM" + std::to_string(modem++), "Arduino (www.arduino.cc)", "Uno", serial,
                    "usb-Arduino__www.arduino.cc__0043_" + serial + "-if00", true);
            break;
        }
        default: {
            const bool stable = m_mixed % 8 == 3;
            const std::string serial = "00" + n;
            PlugUsb("ttyUSB" + std::to_string(usbSerial++), "Silicon Labs",
                    "CP2102 USB to UART Bridge Controller", serial,
                    stable ? "usb-Silicon_Labs_CP2102_USB_to_UART_Bridge_Controller_" + serial + "-if00-port0"
                           : "");
        }
        }
    }
}

void FakeDevices::Write(const fs::path& file, const std::string& text)
{
    // Parent folders are made as needed, and the text is written followed by a newline.
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

fs::path FakeDevices::ClassEntry(const std::string& node) const
{
    return fs::path(sys()) / "class/tty" / node;
}
