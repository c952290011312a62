// CPortSetupDlg: "Serial Port Setup", where the operator enters the com port number, which
// is kept in the settings file between runs, or picks it from the serial devices present.
#pragma once

#include "controls.h"
#include "dialog.h"
#include "serial/port_setting.h"
#include "serial_devices.h"

#include <memory>
#include <vector>

class CBackgroundTask;
class CDeviceWatcher;

class CPortSetupDlg : public CDialog {
public:
    explicit CPortSetupDlg(CWnd* parent = nullptr);
    ~CPortSetupDlg() override;

    int portNumber;

    // The devices the list shows, in its order.
    const std::vector<SerialDevice>& Devices() const { return m_devices; }
    // Whether a scan of the devices is going or its result is still to be shown.
    bool Scanning() const;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;
    const MessageMapEntry* GetMessageMap() const override;

private:
    static const MessageMapEntry kMessageMap[];

    void OnSelectDevice();
    void OnChooseDevice();
    void OnNumberEdited();
    // What a scan found, made ready to show: the devices, their list entries and the
    // folders to watch.
    struct Scanned {
        std::vector<SerialDevice> devices;
        std::vector<std::string> entries;
        std::vector<std::string> folders;
    };
    Scanned Prepare(std::vector<SerialDevice> devices) const;
    // Runs on the scan's thread: the devices, then who holds them, each handed to ShowDevices.
    void Scan(CBackgroundTask& task);
    // Shows a scan's devices. The selection stays on its device while that is there, with the
    // number in the edit leading to it; when it goes, the selection is cleared and the number
    // returns to the stored port. Only the operator (and the dialog's opening) selects a row.
    void ShowDevices(Scanned scanned);
    // The number in the edit, and the row it leads to.
    int TypedPort();
    void SetPort(int number);
    void SelectRowOfNumber();
    // Makes the edit name the selected device: keeps a number that leads to it, else puts
    // its own number or offers a new one.
    void NumberForSelection();
    void SelectDevice(int row);
    void ShowNote();
    // Fits the dialog to its list's columns, within the screen.
    void FitToColumns();
    // The selected row when it has no com number yet; null otherwise.
    const SerialDevice* SelectedNewDevice();
    const SerialDevice* SelectedDevice();

    DeviceTree m_tree;
    int m_storedPort;
    std::vector<SerialDevice> m_devices;
    std::vector<std::string> m_entries; // as the list holds them
    CListBox m_deviceList;
    std::unique_ptr<CDeviceWatcher> m_watcher;
    std::unique_ptr<CBackgroundTask> m_scan;
    int m_offeredNumber = 0;   // the number a new device gets on OK, once selected
    std::string m_offeredPath; // and that device
    bool m_found = true;       // devices are listed (the list and note shown)
    bool m_firstShow = true;   // the stored port's row is selected when the dialog opens
};
