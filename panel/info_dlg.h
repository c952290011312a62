// CInfoDlg: the Information dialog, which shows the module's version and each tuner's
// firmware, mode, signal level and frequency from the panel's records every 500 ms.
#pragma once

#include "controls.h"
#include "dialog.h"

class CControlPanelDlg;

class CInfoDlg : public CDialog {
public:
    static constexpr UINT_PTR kRefreshTimer = 4644;

    explicit CInfoDlg(CWnd* parent = nullptr);

    CControlPanelDlg* panel = nullptr;

    // A frequency in kHz as the dialog shows it: "225.648 MHz".
    static CString FrequencyText(int kHz);

    // Whether the values can be current: while the line is lost they show greyed, and a line
    // under the controls says why.
    void ShowLine(bool connected);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;

private:
    CEdit m_frequency2;
    CEdit m_frequency1;
    CProgressCtrl m_level2;
    CProgressCtrl m_level1;
    CEdit m_mode2;
    CEdit m_mode1;
    CEdit m_firmware2;
    CEdit m_firmware1;
    CEdit m_systemVersion;
    CWnd* m_lineNote = nullptr;
};
