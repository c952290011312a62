// Project files: new, open, save and save as, the save question, and the file format (reply
// lines, read back through the reply interpreter).
#include "control_panel_dlg.h"

#include "foreign_text.h"
#include "kernel.h"
#include "protocol/project_text.h"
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
    // The file may be something else of the operator's that was opened by mistake.
    if (projectHeldNoLines) {
        const CString name = ForeignText(projectFile.GetFileName().str(), kWholeText);
        if (MessageBox(name + " held no project lines when it was opened. Replace it?", "Save Project",
                       MB_ICONQUESTION | MB_YESNO)
            != IDYES)
            return 0;
    }
    if (!WriteProjectFile(path)) {
        UpdateTitle();
        return 0;
    }
    projectHeldNoLines = false;
    modified = 0;
    return 1;
}

bool CControlPanelDlg::WriteProjectFile(const CString& path)
{
    const auto serviceAt = [this](int i) {
        CString label;
        serviceList[0].GetText(i, label);
        return ServiceEntry{static_cast<int>(serviceList[0].GetItemData(i)), label.str()};
    };
    const ProjectWrite written =
        ::WriteProjectFile(projectFile, path, serviceList[0].GetCount(), serviceAt, settings);
    switch (written.outcome) {
    case ProjectWrite::Outcome::Written: return true;
    case ProjectWrite::Outcome::NotCreated:
        MessageBox(
            ("Failed to create project file\n\n" + ProjectFileFailure(projectFile, written.error)).c_str(),
            nullptr, MB_OK);
        break;
    case ProjectWrite::Outcome::NotWrittenOldKept:
        MessageBox("Failed to write project file: the file on disk was left as it was", nullptr, MB_OK);
        break;
    case ProjectWrite::Outcome::NotWrittenOldLost:
        MessageBox("Failed to write project file: the file on disk may be incomplete", nullptr, MB_OK);
        break;
    }
    return false;
}

int CControlPanelDlg::SaveProjectAs()
{
    CFileDialog dialog(FALSE, kProjectExtension, nullptr, OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT,
                       kProjectFilter, this);
    int saved = 0;
    if (dialog.DoModal() == IDOK) {
        projectFile.SetFilePath(dialog.GetPathName());
        projectHeldNoLines = false; // the file dialog has asked about replacing what is there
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
    for (TunerSettings& s : settings) ResetForNewProject(s);
    UpdateData(FALSE);
    projectFile.SetFilePath("");
    projectHeldNoLines = false;
    UpdateTitle();
    modified = 0;
    return 1;
}

int CControlPanelDlg::OpenProject()
{
    CFileDialog dialog(TRUE, kProjectExtension, nullptr, OFN_FILEMUSTEXIST, kProjectFilter, this);
    if (dialog.DoModal() == IDOK) {
        const CString previousPath = projectFile.GetFilePath();
        if (!OpenProjectFile(projectFile, dialog.GetPathName())) {
            const std::string why = ProjectFileFailure(projectFile, LastSystemError());
            MessageBox(("Failed to open project file\n\n" + why).c_str(), nullptr, MB_OK);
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
