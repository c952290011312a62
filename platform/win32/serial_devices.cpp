// The serial ports present on Windows: those the system names in
// HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, each a device object ("\Device\Serial0") with its COM
// name. Every port there has its com number already, so nothing is linked here; what a port
// is (its maker and product) is not looked up.
#include "serial_devices.h"

#include "kernel.h"
#include "utf16.h"
#include "wintypes.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

namespace {

// "COM12" (any case) -> 12; 0 for any other name.
int ComNumberOf(const std::wstring& name)
{
    if (name.size() < 4 || std::towupper(name[0]) != L'C' || std::towupper(name[1]) != L'O'
        || std::towupper(name[2]) != L'M')
        return 0;
    int number = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9' || number > 1000) return 0;
        number = number * 10 + (name[i] - L'0');
    }
    return number;
}

} // namespace

DeviceTree DeviceTree::System() { return {ComLinksFolder(), {}, {}}; }

std::vector<SerialDevice> ScanSerialDevices(const DeviceTree&)
{
    std::vector<SerialDevice> devices;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return devices;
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
        const std::wstring port(data);
        const int number = ComNumberOf(port);
        if (!number) continue;
        SerialDevice device;
        device.comNumber = number;
        device.path = Utf16ToUtf8(port);
        device.node = Utf16ToUtf8(std::wstring(name, nameLength));
        device.description = device.node;
        devices.push_back(std::move(device));
    }
    RegCloseKey(key);
    std::sort(devices.begin(), devices.end(),
              [](const SerialDevice& a, const SerialDevice& b) { return a.comNumber < b.comNumber; });
    return devices;
}

// Windows says nothing through folders; the list is read again when the dialog opens.
std::vector<std::string> DeviceFoldersToWatch(const DeviceTree&) { return {}; }

// Every port the system lists has its number: none is ever offered a new one.
// Windows names no holder of a port before it is opened; opening it says the port is busy.
void AddDeviceHolders(std::vector<SerialDevice>&) {}

int FirstFreeComNumber(const std::string&) { return 0; }

int LinkComNumber(const std::string&, int, const std::string&) { return ERROR_NOT_SUPPORTED; }
