// Connecting the panel to its port: opening the chosen device, telling the operator why it
// would not open, and starting the receive thread on the panel's side of the line.
#include "control_panel_dlg.h"

#include "kernel.h"
#include "serial/open_failure.h"
#include "serial/receive_thread.h"

int CControlPanelDlg::StartReceiveThread()
{
    if (receiveThread) return 1;
    receiveStop = false;
    receiveThread = CreateThread(nullptr, 0, ReceiveThreadProc, static_cast<CReceiveSide*>(this), 0, nullptr);
    return receiveThread != nullptr;
}

int CControlPanelDlg::ConnectPort(CString name)
{
    ChoosePortToWatch(name);
    serialPort.Close();
    if (!serialPort.Open(name)) {
        CString text =
            FormatString("ERROR :: Unable to open serial port - %s", static_cast<const char*>(name));
        text += "\n\n";
        text += OpenFailureReason(name, serialPort.openError);
        const int error = serialPort.openError;
        MessageBox(text, "ERROR", MB_OK);
        reconnectError = error; // the box told it
        // Whatever came while the box was open is found now, not at the next change.
        WaitForChosenPort();
        return 0;
    }
    WatchChosenPort();
    lineLost = false;
    KeepLineEvent("opened");
    if (!StartReceiveThread()) {
        MessageBox("ERROR: Unable to create the read thread", nullptr, MB_OK);
        return 0;
    }
    return 1;
}
