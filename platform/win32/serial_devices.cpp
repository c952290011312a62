// The serial ports present on Windows: those the system names in its port map
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM), each a device object ("\Device\Serial0") with its COM
// name, and what each is as SetupAPI tells: the device's friendly name and, for a USB adapter,
// its maker, product and serial number. Every port there has its com number already, so
// nothing is linked here. Nothing here opens a port.
#include "serial_devices.h"

#include "com_ports.h"
#include "foreign_text.h"
#include "kernel.h"
#include "utf16.h"
#include "wintypes.h"

// The GUIDs and property keys below are defined here, once for the program (they are
// "select any" definitions).
#include <initguid.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <devpkey.h>
#include <setupapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cwctype>
#include <map>

namespace {

template <typename Char> int ComNumber(std::basic_string_view<Char> name)
{
    if (name.size() < 4 || std::towupper(name[0]) != L'C' || std::towupper(name[1]) != L'O'
        || std::towupper(name[2]) != L'M')
        return 0;
    int number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9' || number > 1000) return 0;
        number = number * 10 + (name[i] - '0');
    }
    return number;
}

// A registry property of a device as text; empty when it has none.
std::wstring Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property)
{
    wchar_t text[512] = L"";
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, reinterpret_cast<BYTE*>(text),
                                           sizeof text - sizeof(wchar_t), nullptr)
        || (type != REG_SZ && type != REG_MULTI_SZ))
        return {};
    return text; // a multi-string's first
}

// What the device said of itself on its bus (Windows 7 and later); empty when nothing.
std::wstring BusReportedName(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    wchar_t text[512] = L"";
    DEVPROPTYPE type = 0;
    if (!SetupDiGetDevicePropertyW(set, &device, &DEVPKEY_Device_BusReportedDeviceDesc, &type,
                                   reinterpret_cast<BYTE*>(text), sizeof text - sizeof(wchar_t), nullptr, 0)
        || type != DEVPROP_TYPE_STRING)
        return {};
    return text;
}

// The com number the device's own registry key gives it ("PortName"); 0 when none.
int PortNumberOf(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    const HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) return 0;
    wchar_t name[64] = L"";
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const bool read = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size)
                          == ERROR_SUCCESS
                      && type == REG_SZ;
    RegCloseKey(key);
    if (!read) return 0;
    name[size / sizeof(wchar_t)] = L'\0';
    return ComNumberOf(std::wstring_view(name));
}

std::string InstanceId(DEVINST node)
{
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = L"";
    if (CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return Utf16ToUtf8(id);
}

// The USB device that carries the port: the port's own device when it is one, else the first
// whole USB device up its chain of parents (a vendor's bus below the USB device, a composite
// device's function).
UsbInstanceId UsbDeviceOf(DEVINST node)
{
    for (int level = 0; level < 4; ++level) {
        const UsbInstanceId ids = ParseUsbInstanceId(InstanceId(node));
        if (ids.usb && !ids.function) return ids;
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) break;
        node = parent;
    }
    return {};
}

// Adds the facts of each device of `set` that has a com number and is not known yet.
void CollectFacts(HDEVINFO set, std::map<int, PortFacts>& facts)
{
    if (set == INVALID_HANDLE_VALUE) return;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        const int number = PortNumberOf(set, device);
        if (!number || facts.count(number)) continue;
        PortFacts& port = facts[number];
        port.friendlyName = Utf16ToUtf8(Property(set, device, SPDRP_FRIENDLYNAME));
        if (port.friendlyName.empty())
            port.friendlyName = Utf16ToUtf8(Property(set, device, SPDRP_DEVICEDESC));
        port.maker = Utf16ToUtf8(Property(set, device, SPDRP_MFG));
        port.product = Utf16ToUtf8(BusReportedName(set, device));
        port.usb = UsbDeviceOf(device.DevInst);
    }
    SetupDiDestroyDeviceInfoList(set);
}

// The devices of the Ports class present, and those that offer the com port interface (a few
// drivers put their ports in classes of their own), by com number.
std::map<int, PortFacts> FactsOfPorts()
{
    std::map<int, PortFacts> facts;
    CollectFacts(SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT), facts);
    CollectFacts(SetupDiGetClassDevsW(&GUID_DEVINTERFACE_COMPORT, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
                 facts);
    return facts;
}

// "USB Serial Port (COM3)" -> "USB Serial Port": the row names the port already.
std::string WithoutPortName(const std::string& name, int number)
{
    const size_t open = name.rfind(" (");
    if (open == std::string::npos || name.back() != ')') return name;
    const std::string_view inside = std::string_view(name).substr(open + 2, name.size() - open - 3);
    return ComNumberOf(inside) == number ? name.substr(0, open) : name;
}

} // namespace

int ComNumberOf(std::wstring_view name) { return ComNumber(name); }
int ComNumberOf(std::string_view name) { return ComNumber(name); }

std::vector<std::pair<int, std::wstring>> ListedComPorts()
{
    std::vector<std::pair<int, std::wstring>> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return ports;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[64] = L"";
        DWORD dataSize = sizeof data - sizeof(wchar_t); // room for a terminator the value may lack
        DWORD type = 0;
        const LSTATUS status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataSize / sizeof(wchar_t)] = L'\0';
        if (const int number = ComNumberOf(std::wstring_view(data)))
            ports.emplace_back(number, std::wstring(name, nameLength));
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end());
    return ports;
}

std::string PortDescription(int number, const PortFacts* facts, const std::string& object)
{
    std::string text;
    if (facts) {
        text = ForeignText(WithoutPortName(facts->friendlyName, number));
        if (facts->usb.usb) {
            if (!text.empty()) text += "; ";
            text += UsbDescription(facts->maker, facts->product, facts->usb.serial, facts->usb.vendorId,
                                   facts->usb.productId);
        }
    }
    return text.empty() ? "serial port " + ForeignText(object) : text;
}

DeviceTree DeviceTree::System() { return {ComLinksFolder(), {}, {}}; }

std::vector<SerialDevice> ScanSerialDevices(const DeviceTree&)
{
    std::vector<SerialDevice> devices;
    const std::vector<std::pair<int, std::wstring>> ports = ListedComPorts();
    if (ports.empty()) return devices;
    const std::map<int, PortFacts> facts = FactsOfPorts();
    for (const auto& [number, object] : ports) {
        SerialDevice device;
        device.comNumber = number;
        device.path = "COM" + std::to_string(number);
        device.node = Utf16ToUtf8(object);
        const auto it = facts.find(number);
        device.description = PortDescription(number, it == facts.end() ? nullptr : &it->second, device.node);
        device.usbAdapter = it != facts.end() && it->second.usb.usb;
        devices.push_back(std::move(device));
    }
    return devices;
}

// Where a com port's name appears and vanishes.
std::vector<std::string> DeviceFoldersToWatch(const DeviceTree&) { return {kComPortMap}; }

// Windows names no holder of a port; what the program knows is its own last attempt to open
// one, which Windows refuses with "access denied" while another program holds it. Ports are
// not opened here just to look: that could disturb a program that is about to take one.
void AddDeviceHolders(std::vector<SerialDevice>& devices)
{
    for (SerialDevice& device : devices) {
        const int error = LastOpenFailure(device.comNumber);
        if (!error || KindOfSystemError(error) != SystemErrorKind::Busy) continue;
        device.problem = "Another program held " + device.path + " when this program last tried to open it ("
                         + SystemErrorText(error) + ").";
        device.problemInShort = "in use by another program";
    }
}

// Every port the system lists has its number: none is ever offered a new one.
int FirstFreeComNumber(const std::string&) { return 0; }

int LinkComNumber(const std::string&, int, const std::string&) { return ERROR_NOT_SUPPORTED; }
