// Moving a project between the panel and the module, and the module's factory reset.
#include "control_panel_dlg.h"
#include "protocol/frames.h"

int CControlPanelDlg::DownloadProject()
{
    serviceList[0].ResetContent();
    serviceList[1].ResetContent();
    SendCommands(ProjectFetchCommands());
    modified = 1;
    return 1;
}

int CControlPanelDlg::UploadProject()
{
    // Nothing goes to the module while an entry fails validation.
    if (!UpdateData(TRUE)) return 0;
    SendCommands(ProjectSendCommands(settings));
    return 1;
}

void CControlPanelDlg::OnDownloadProject()
{
    if (AskSaveProject() && !SaveProject()) return;
    DownloadProject();
    ExpectAnswer("Upload from TQ5MD");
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
        SendCommands({FactoryDefaultsCommand()});
        TellIfNothingSent();
    }
}
