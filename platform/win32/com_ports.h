// Windows' com ports as the kernel half knows them: the ports the system lists, the lines this
// program has open on them, and its own attempts to open them that failed.
#pragma once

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
