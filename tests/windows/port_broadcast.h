// The message Windows sends with WM_DEVICECHANGE when a com port comes or goes: a port
// broadcast naming "COMn", with room for the name.
#pragma once

#include <windows.h>

#include <dbt.h>

#include <cwchar>

struct PortBroadcast {
    DEV_BROADCAST_PORT_W port;
    wchar_t room[16];

    // `name` of at most 15 characters.
    explicit PortBroadcast(const wchar_t* name)
        : port{},
          room{}
    {
        port.dbcp_size = sizeof(PortBroadcast);
        port.dbcp_devicetype = DBT_DEVTYP_PORT;
        std::wcscpy(port.dbcp_name, name);
    }
};
