// CPortSetupDlg: "Serial Port Setup", where the operator enters the com port number, which
// is kept in the settings file between runs.
#pragma once

#include "platform/dialog.h"

class CPortSetupDlg : public CDialog {
public:
    explicit CPortSetupDlg(CWnd* parent = nullptr);
    ~CPortSetupDlg() override;

    int portNumber;

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};

// The settings file, its section and key.
inline constexpr const char* kSettingsFile = "CV_TQ5M";
inline constexpr const char* kPortSection = "Commport";
inline constexpr const char* kPortKey = "Port";
