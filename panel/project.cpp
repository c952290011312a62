// Project files: new, open, save and save as, the save question, and the file format (reply
// lines, read back through the reply interpreter).
#include "control_panel_dlg.h"

#include "foreign_text.h"
#include "kernel.h"
#include "protocol/protocol_numbers.h"
#include "res/resource.h"

namespace {
constexpr const char* kProjectFilter = "TQ5M Project (*.TQ5M)|*.TQ5M||";
constexpr const char* kProjectExtension = "TQ5M";
} // namespace

int CControlPanelDlg::AskSaveProject()
{
    if (!modified) return 0;
    CString name = ForeignText(projectFile.GetFileName().str(), kWholeText);
    if (name.IsEmpty()) name = "<Untitled>";
    return MessageBox("Save Current Project : " + name, "Save Project", MB_ICONQUESTION | MB_YESNO) == IDYES;
}

int CControlPanelDlg::SaveProject()
{
    const CString path = projectFile.GetFilePath();
    // Entries that fail validation are never written; the operator has been told which.
    if (!UpdateData(TRUE)) return 0;
    if (path.IsEmpty()) return SaveProjectAs();
    if (!WriteProjectFile(path)) {
        UpdateTitle();
        return 0;
    }
    modified = 0;
    return 1;
}

bool CControlPanelDlg::WriteProjectFile(const CString& path)
{
    // The old file is replaced only once the new one is complete on disk.
    if (!projectFile.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeText
                                    | CFile::modeReplaceAtomically)) {
        const CString why = FileFailure(projectFile, LastSystemError());
        MessageBox("Failed to create project file\n\n" + why, nullptr, MB_OK);
        return false;
    }
    const int count = serviceList[0].GetCount();
    for (int i = 0; i < count; ++i) {
        CString label;
        serviceList[0].GetText(i, label);
        const long serviceId = static_cast<long>(static_cast<int>(serviceList[0].GetItemData(i)));
        projectFile.WriteString(FormatString("1,%d,0,%d,%ld,%s\n", kCmdDabServices, i + 1, serviceId,
                                             static_cast<const char*>(label)));
    }
    const TunerSettings& t1 = settings[0];
    const TunerSettings& t2 = settings[1];
    const char* line = "%d,%d,0,%d,%d,%d,%d,%d\n";
    projectFile.WriteString(FormatString(line, 1, kCmdSettings, kSettingLock, t1.lock, 0, 0, 0));
    projectFile.WriteString(FormatString(line, 1, kCmdSettings, kSettingServiceId, t1.serviceId, 0, 0, 0));
    // Tuner 1's Log DLS line carries the monitor seconds, Tuner 2's a 0: saved files hold these bytes.
    projectFile.WriteString(
        FormatString(line, 1, kCmdSettings, kSettingLogDls, t1.logDls, t1.monitorDlsSec, 0, 0));
    projectFile.WriteString(
        FormatString(line, 1, kCmdSettings, kSettingMonitorDls, t1.monitorDls, t1.monitorDlsSec, 0, 0));
    projectFile.WriteString(FormatString(line, 2, kCmdSettings, kSettingLock, t2.lock, 0, 0, 0));
    projectFile.WriteString(FormatString(line, 2, kCmdSettings, kSettingServiceId, t2.serviceId, 0, 0, 0));
    projectFile.WriteString(FormatString(line, 2, kCmdSettings, kSettingLogDls, t2.logDls, 0, 0, 0));
    projectFile.WriteString(
        FormatString(line, 2, kCmdSettings, kSettingMonitorDls, t2.monitorDls, t2.monitorDlsSec, 0, 0));
    if (!projectFile.Close()) {
        MessageBox(projectFile.OldContentLost()
                       ? "Failed to write project file: the file on disk may be incomplete"
                       : "Failed to write project file: the file on disk was left as it was",
                   nullptr, MB_OK);
        return false;
    }
    return true;
}

int CControlPanelDlg::SaveProjectAs()
{
    CFileDialog dialog(FALSE, kProjectExtension, nullptr, OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT,
                       kProjectFilter, this);
    int saved = 0;
    if (dialog.DoModal() == IDOK) {
        projectFile.SetFilePath(dialog.GetPathName());
        saved = SaveProject();
    }
    UpdateTitle();
    return saved;
}

int CControlPanelDlg::NewProject()
{
    // Unsaved data stays when the operator wanted it saved and that did not happen.
    if (AskSaveProject() && !SaveProject()) return 0;
    serviceList[0].ResetContent();
    serviceList[1].ResetContent();
    ShowModuleStatus("");
    for (TunerSettings& s : settings) {
        s.serviceId = 0;
        s.lock = 0;
        s.logDls = 0;
        s.rfDebounceSec = 5;
    }
    UpdateData(FALSE);
    projectFile.SetFilePath("");
    UpdateTitle();
    modified = 0;
    return 1;
}

int CControlPanelDlg::OpenProject()
{
    CFileDialog dialog(TRUE, kProjectExtension, nullptr, OFN_FILEMUSTEXIST, kProjectFilter, this);
    if (dialog.DoModal() == IDOK) {
        const CString previousPath = projectFile.GetFilePath();
        if (!projectFile.Open(dialog.GetPathName(), CFile::modeRead | CFile::typeText)) {
            const CString why = FileFailure(projectFile, LastSystemError());
            MessageBox("Failed to open project file\n\n" + why, nullptr, MB_OK);
            // A later Save must not overwrite the file that could not be read.
            projectFile.SetFilePath(previousPath);
        } else if (!ReadProjectFile()) {
            // Cancelled: the project before the open is the project still.
            projectFile.SetFilePath(previousPath);
            UpdateData(FALSE);
            UpdateTitle();
            return 1;
        }
    }
    UpdateData(FALSE);
    modified = 0;
    UpdateTitle();
    return 1;
}

void CControlPanelDlg::OnProjectNew()
{
    if (MessageBox("Create New Project?", "New Project", MB_ICONQUESTION | MB_YESNO) == IDYES) NewProject();
    UpdateTitle();
}

void CControlPanelDlg::OnProjectOpen()
{
    if (AskSaveProject() && !SaveProject()) return;
    OpenProject();
}

void CControlPanelDlg::OnProjectSave() { SaveProject(); }
void CControlPanelDlg::OnProjectSaveAs() { SaveProjectAs(); }
