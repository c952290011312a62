// CPortSetupDlg: "Serial Port Setup", where the operator enters the com port number, which
// is kept in the settings file between runs, or picks it from the serial devices present.
#pragma once

#include "controls.h"
#include "dialog.h"
#include "serial_devices.h"

#include <memory>
#include <vector>

class CDeviceWatcher;

class CPortSetupDlg : public CDialog {
public:
    explicit CPortSetupDlg(CWnd* parent = nullptr);
    ~CPortSetupDlg() override;

    int portNumber;

    // The devices the list shows, in its order.
    const std::vector<SerialDevice>& Devices() const { return m_devices; }

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;
    const MessageMapEntry* GetMessageMap() const override;

private:
    static const MessageMapEntry kMessageMap[];

    void OnSelectDevice();
    void OnChooseDevice();
    void OnNumberEdited();
    // Scans again, keeps the selection on the same device where it is still there.
    void RefreshDevices();
    void SelectDevice(int row);
    void ShowNote();
    // The selected row when it has no com number yet; null otherwise.
    const SerialDevice* SelectedNewDevice();

    DeviceTree m_tree;
    std::vector<SerialDevice> m_devices;
    CListBox m_deviceList;
    std::unique_ptr<CDeviceWatcher> m_watcher;
    int m_offeredNumber = 0;   // the number a new device gets on OK, once selected
    std::string m_offeredPath; // and that device
};

// The settings file, its section and key.
inline constexpr const char* kSettingsFile = "CV_TQ5M";
inline constexpr const char* kPortSection = "Commport";
inline constexpr const char* kPortKey = "Port";
