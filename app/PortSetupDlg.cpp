// The port setup dialog, the port choice and the "Serial Port" command of the panel.
#include "PortSetupDlg.h"

#include "panel/ControlPanelDlg.h"
#include "platform/ddx.h"
#include "platform/profile.h"
#include "res/resource.h"

#include <cerrno>
#include <cstring>

// The stored number, or 0 when the settings file holds none.
CPortSetupDlg::CPortSetupDlg(CWnd* parent)
    : CDialog(IDD_PORT_SETUP, parent),
      portNumber(static_cast<int>(GetPrivateProfileIntA(kPortSection, kPortKey, 0, kSettingsFile)))
{
}

CPortSetupDlg::~CPortSetupDlg() = default;

void CPortSetupDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Text(dx, IDC_PORT_NUMBER, portNumber);
    // Numbers outside 1 to 255 are refused, so OK cannot store 0.
    DDV_MinMaxInt(dx, portNumber, 1, 255);
}

BOOL CPortSetupDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

void CPortSetupDlg::OnOK()
{
    // A refused number keeps the dialog open.
    if (!UpdateData(TRUE)) return;
    if (!WritePrivateProfileStringA(kPortSection, kPortKey, FormatString("%d", portNumber), kSettingsFile)) {
        // The port still serves this run; the operator learns why it will be asked again.
        const CString reason = std::strerror(errno);
        const CString path = ProfileFilePath(kSettingsFile);
        MessageBox(FormatString("Unable to store the port number in %s: %s\n"
                                "The port is used until the program ends.",
                                static_cast<const char*>(path), static_cast<const char*>(reason)),
                   nullptr, MB_OK);
    }
    CDialog::OnOK();
}

int CControlPanelDlg::ChoosePort(int ask)
{
    CPortSetupDlg setup;
    // The dialog shows when asked or when no number is stored; cancelling returns 0 and leaves the
    // port name as it was.
    if (ask || setup.portNumber == 0) {
        if (setup.DoModal() != IDOK) return 0;
    }
    // Port 3, for example, gives "com3".
    serialPort.portName = FormatString("com%d", setup.portNumber);
    return 1;
}

void CControlPanelDlg::OnSerialPort()
{
    // The dialog is always shown here, and the port is connected only on OK.
    if (!ChoosePort(1)) return;
    ConnectPort(serialPort.portName);
    UpdateTitle();
}
