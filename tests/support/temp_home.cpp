// The private program folder, the same on both systems; temp_home_posix.cpp and
// temp_home_win32.cpp make the folder and set the environment.
#include "temp_home.h"

#include "app/program_identity.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

TempHome::TempHome()
{
    InstallTunerHostIdentity(); // the folder below is the program's as it starts
    m_path = MakePrivateFolder();
    std::filesystem::create_directory(devices());
    if (const char* old = std::getenv("TQ5M_HOME")) {
        m_hadPrevious = true;
        m_previous = old;
    }
    SetEnvironment("TQ5M_HOME", m_path);
    if (const char* old = std::getenv("TQ5M_DEVICE_TREE")) {
        m_hadPreviousTree = true;
        m_previousTree = old;
    }
    SetEnvironment("TQ5M_DEVICE_TREE", deviceTree());
}

TempHome::~TempHome()
{
    if (m_hadPrevious)
        SetEnvironment("TQ5M_HOME", m_previous);
    else
        UnsetEnvironment("TQ5M_HOME");
    if (m_hadPreviousTree)
        SetEnvironment("TQ5M_DEVICE_TREE", m_previousTree);
    else
        UnsetEnvironment("TQ5M_DEVICE_TREE");
    std::error_code ignored; // remove_all does not follow the device links
    std::filesystem::remove_all(m_path, ignored);
}
