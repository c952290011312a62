// The panel's command frames, written in one write each without waiting for any answer.
#include "control_panel_dlg.h"

#include "protocol/frames.h"
#include "protocol/protocol_numbers.h"

// Builds the frame with CommandFrame and writes it in one WriteString; the result is 1 whatever
// the write did, so whether anything went out is told apart by TellIfNothingSent from the port
// handle.
int CControlPanelDlg::SendCommand(int tuner, int command, CString arguments)
{
    serialPort.WriteString(CommandFrame(tuner, command, static_cast<const char*>(arguments)));
    return 1;
}

int CControlPanelDlg::SendSimpleCommand(int tuner, int command) { return SendCommand(tuner, command, ""); }

int CControlPanelDlg::SendSettingCommand(int tuner, int command, int a, int b, int c, int d)
{
    // SettingArguments turns the four values into the argument text sent after the command number.
    return SendCommand(tuner, command, SettingArguments(a, b, c, d));
}

void CControlPanelDlg::SendCommands(const std::vector<ModuleCommand>& commands)
{
    for (const ModuleCommand& c : commands) SendCommand(c.tuner, c.command, c.arguments);
}

void CControlPanelDlg::RefreshServices(int tuner)
{
    // Both lists are emptied whichever tuner is asked, so the services replies that follow refill
    // them from empty rather than adding to old entries.
    serviceList[0].SendMessage(LB_RESETCONTENT);
    serviceList[1].SendMessage(LB_RESETCONTENT);
    SendSimpleCommand(tuner, kCmdDabServices);
}
