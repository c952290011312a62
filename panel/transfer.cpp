// Moving a project between the panel and the module, and the module's factory reset.
#include "control_panel_dlg.h"
#include "protocol/protocol_numbers.h"

int CControlPanelDlg::DownloadProject()
{
    serviceList[0].ResetContent();
    serviceList[1].ResetContent();
    RefreshServices(0);
    SendSimpleCommand(0, kCmdSettings);
    modified = 1;
    return 1;
}

int CControlPanelDlg::UploadProject()
{
    // Nothing goes to the module while an entry fails validation.
    if (!UpdateData(TRUE)) return 0;
    const TunerSettings& t1 = settings[0];
    const TunerSettings& t2 = settings[1];
    SendSettingCommand(1, kCmdSettings, kSettingLock, t1.lock, 0, 0);
    SendSettingCommand(1, kCmdSettings, kSettingServiceId, t1.serviceId, 0, 0);
    SendSettingCommand(1, kCmdSettings, kSettingLogDls, t1.logDls, 0, 0);
    SendSettingCommand(1, kCmdSettings, kSettingRfDebounce, 1, t1.rfDebounceSec, 0);
    SendSettingCommand(1, kCmdSettings, kSettingMonitorDls, t1.monitorDls, t1.monitorDlsSec, 0);
    // The module takes Tuner 2's RF debounce before its Log DLS setting.
    SendSettingCommand(2, kCmdSettings, kSettingLock, t2.lock, 0, 0);
    SendSettingCommand(2, kCmdSettings, kSettingServiceId, t2.serviceId, 0, 0);
    SendSettingCommand(2, kCmdSettings, kSettingRfDebounce, 1, t2.rfDebounceSec, 0);
    SendSettingCommand(2, kCmdSettings, kSettingLogDls, t2.logDls, 0, 0);
    SendSettingCommand(2, kCmdSettings, kSettingMonitorDls, t2.monitorDls, t2.monitorDlsSec, 0);
    return 1;
}

void CControlPanelDlg::OnDownloadProject()
{
    if (AskSaveProject() && !SaveProject()) return;
    DownloadProject();
    TellIfNothingSent();
}

void CControlPanelDlg::OnUploadProject()
{
    if (MessageBox("This will overwrite existing data in the tuner\rAre you Sure?\r",
                   "Upload Project to Tuner", MB_ICONWARNING | MB_YESNO)
            == IDYES
        && UploadProject())
        TellIfNothingSent();
}

void CControlPanelDlg::OnFactoryDefault()
{
    if (MessageBox("Are you Sure?", "Reset to Factory Defaults", MB_ICONWARNING | MB_YESNO) == IDYES) {
        SendSimpleCommand(0, kCmdFactoryDefaults);
        TellIfNothingSent();
    }
}
