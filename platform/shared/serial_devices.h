// The serial devices present, as the port setup dialog lists them: the com links of the
// settings folder, the nodes of the default com map, the stable /dev/serial/by-id names, each
// with what sysfs says it is. Finding them reads directories, links and sysfs only; no device
// is opened.
#pragma once

#include "usb_device.h"

#include <algorithm>
#include <string>
#include <vector>

// Where devices are looked for. The program's own tree is the settings folder's devices/,
// /dev and /sys; tests hand in a folder of their own standing for each.
struct DeviceTree {
    std::string devices; // the com links: devices/comN
    std::string dev;     // stands for /dev
    std::string sys;     // stands for /sys

    // The program's tree. When the program's device-tree variable (ProgramIdentity) names a
    // folder, its dev/ and sys/ stand for /dev and /sys (a made-up set of devices for trying
    // the dialog out).
    static DeviceTree System();
};

// One device, however many names lead to it.
struct SerialDevice {
    int comNumber = 0;             // the com number its row offers; 0 when none leads here yet
    std::vector<int> otherNumbers; // further com numbers that lead here (other links, the default map)
    std::string path;              // what the com number names, or would be linked to
    std::string node;              // the device itself, every link resolved
    std::string description;       // what it is, in words
    std::string problem;           // why it may not open (permission, held by a program); empty if none seen
    std::string problemInShort;    // the same in a few words, for the device's row
    bool usbAdapter = false;       // a USB serial adapter, as sysfs tells
    bool stableName = false;       // the path is a serial/by-id name, which survives replugging

    // Whether `number` leads to this device.
    bool AnswersTo(int number) const
    {
        return number != 0
               && (number == comNumber
                   || std::find(otherNumbers.begin(), otherNumbers.end(), number) != otherNumbers.end());
    }
};

// The devices present, one each, in list order: those with a com number by number, then the
// others by path. A device is offered by the lowest com link that leads to it, else by its
// stable by-id name (to be linked), else by its number in the default map; the other numbers
// that lead to it come with it. Links whose target is missing are left out. Who holds a device
// is not looked for here (see AddDeviceHolders); permissions are.
std::vector<SerialDevice> ScanSerialDevices(const DeviceTree& tree);

// Adds "in use by ..." to each device another process holds (pseudo-terminals apart, whose far
// end holds them as a matter of course, and this process): one pass over /proc for all.
void AddDeviceHolders(std::vector<SerialDevice>& devices);

// The folders whose changes can change the scan: the com links, the device folder, the
// by-id folder and the folders the links lead into (some of them may not exist yet).
std::vector<std::string> DeviceFoldersToWatch(const DeviceTree& tree);

// The first com number above the default map with no devices/comN; 0 when all up to 255 are
// taken.
int FirstFreeComNumber(const std::string& devicesFolder);

// Makes devices/comN lead to `target`, creating the folder when needed. Returns 0 or errno.
int LinkComNumber(const std::string& devicesFolder, int number, const std::string& target);
