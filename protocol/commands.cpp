// Command frames: "*", tuner, ",", command, optional "," and arguments, CR. Written in one
// write each, without waiting for any answer.
#include "panel/control_panel_dlg.h"
#include "protocol/protocol_numbers.h"

int CControlPanelDlg::SendCommand(int tuner, int command, CString arguments)
{
    CString frame;
    // An empty argument string drops the comma after the command. Tuner 1 with command 15 gives
    // "*1,15\r", and tuner 1 with command 25 and "1,0,0,0" gives "*1,25,1,0,0,0\r". 42 and 13 are
    // '*' and CR.
    if (arguments.GetLength() == 0)
        frame.Format("%c%d,%d%c", 42, tuner, command, 13);
    else
        frame.Format("%c%d,%d,%s%c", 42, tuner, command, static_cast<const char*>(arguments), 13);
    serialPort.WriteString(frame);
    // Returns 1 whatever the write does, because no answer is awaited.
    return 1;
}

int CControlPanelDlg::SendSimpleCommand(int tuner, int command) { return SendCommand(tuner, command, ""); }

int CControlPanelDlg::SendSettingCommand(int tuner, int command, int a, int b, int c, int d)
{
    return SendCommand(tuner, command, FormatString("%d,%d,%d,%d", a, b, c, d));
}

void CControlPanelDlg::RefreshServices(int tuner)
{
    // Both lists are emptied first, so the DAB-services replies refill them from scratch through
    // AddService.
    serviceList[0].SendMessage(LB_RESETCONTENT);
    serviceList[1].SendMessage(LB_RESETCONTENT);
    SendSimpleCommand(tuner, kCmdDabServices);
}
