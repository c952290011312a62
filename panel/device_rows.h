// What the port setup dialog shows of a device: its row in the list and the note under it.
// Every name and string a device brings (paths, by-id names, USB strings, process names)
// reaches the screen through here, made plain by ForeignText field by field.
#pragma once

#include "serial_devices.h"

#include <string>

// The row's cells: the com number ("com7", or "new" when none leads there yet), what it is
// (with the other numbers that lead to it and why it may not open) and its path.
struct DeviceRow {
    std::string number;
    std::string what;
    std::string path;
};
DeviceRow RowOf(const SerialDevice& device);
// The row as a list entry: its cells apart by tabs.
std::string ListEntry(const DeviceRow& row);

// The note for the selected device: its whole path, what it is, and then `action` when there is
// one (what OK will do) or else why it may not open. Lines apart by line ends.
std::string NoteFor(const SerialDevice& device, const std::string& action);
