// A private program folder for a test, on either system.
#pragma once

#include <string>

// A fresh folder that serves as TQ5M_HOME for the life of the object, with an empty
// "devices/" inside. The previous TQ5M_HOME comes back and the folder goes on destruction.
// TQ5M_DEVICE_TREE points into it as well (deviceTree(), not made), so that the program
// looks for devices in a tree the test makes rather than in the machine's /dev and /sys.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    std::string path() const { return m_path; }
    std::string devices() const { return m_path + "/devices"; }
    std::string deviceTree() const { return m_path + "/device-tree"; }
    // devices/comN -> target, replacing any previous link. The target need not exist. A
    // Windows program finds its com ports in the registry instead: there comN is Wine's COMn,
    // which the suite's wrapper maps to a link of the serial peer relay's (see PtyPeer), and
    // the relay points that link at the target.
    void LinkDevice(int n, const std::string& target) const;

private:
    std::string m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
    std::string m_previousTree;
    bool m_hadPreviousTree = false;
};

// Each system's own (temp_home_posix.cpp, temp_home_win32.cpp): a new empty folder under the
// temporary folder, and the process's environment as the program reads it.
std::string MakePrivateFolder();
void SetEnvironment(const char* name, const std::string& value);
void UnsetEnvironment(const char* name);
