// Windows' com ports as the kernel half knows them: the ports the system lists, the lines this
// program has open on them, and its own attempts to open them that failed.
#pragma once

#include "usb_device.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Where Windows lists its com ports, each as a value naming its device object ("\Device\Serial0")
// with the port's name ("COM3") as data. A port's name appears and vanishes there: the device
// watcher takes this name for the "folder" of every com port.
inline constexpr const char* kComPortMap = "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

// "COM12" or "com12" -> 12; 0 for any other name.
int ComNumberOf(std::wstring_view name);
int ComNumberOf(std::string_view name);

// The ports the map lists now, by number, each with its device object.
std::vector<std::pair<int, std::wstring>> ListedComPorts();

// Why this program's last attempt to open com port `number` failed (the system's error); 0 when
// it has not failed, or when a later one opened it.
int LastOpenFailure(int number);

// Ends the lines open on a com port that went away: on port `number`, or with 0 on every port
// that the map listed when its line opened and no longer lists. A transfer waiting on such a
// line ends at once, and it and every later one fail with ERROR_DEVICE_REMOVED; closing the line
// stays its owner's business.
void EndLinesOfRemovedPorts(int number);

// What SetupAPI says of the device behind one port.
struct PortFacts {
    std::string friendlyName; // "USB Serial Port (COM3)"
    std::string maker;        // the driver package's maker: "FTDI", "(Standard port types)"
    std::string product;      // what the device calls itself on its bus: "FT232R USB UART"
    UsbInstanceId usb;        // the USB device's ids, when it is one
};
// What port `number` is, in words: the friendly name without the "(COMn)" the row shows anyway,
// and for a USB adapter its maker, product and serial number ("USB Serial Port; FTDI FT232R USB
// UART, serial A10KX2B0"), each part made plain; the map's device `object` when the system says
// nothing (`facts` null or empty).
std::string PortDescription(int number, const PortFacts* facts, const std::string& object);
