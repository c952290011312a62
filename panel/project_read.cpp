// Reading a project file: the chosen path checked before anything is read, lines of bounded
// length replayed through HandleReply with progress and Cancel, and the panel put back as it
// was when the operator cancels.
#include "control_panel_dlg.h"

#include "foreign_text.h"
#include "kernel.h"
#include "progress.h"
#include "protocol/project_text.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {
// The lists take a whole file before they redraw: they lay out its entries once, at the end,
// rather than again at every turn of the progress window. A cancelled read puts back what they
// showed, so they show it on unchanged.
class RedrawPaused {
public:
    explicit RedrawPaused(CListBox (&lists)[2])
        : m_lists(lists)
    {
        for (CListBox& list : m_lists) list.SendMessage(WM_SETREDRAW, FALSE);
    }
    ~RedrawPaused()
    {
        for (CListBox& list : m_lists) list.SendMessage(WM_SETREDRAW, TRUE);
    }
    RedrawPaused(const RedrawPaused&) = delete;
    RedrawPaused& operator=(const RedrawPaused&) = delete;

private:
    CListBox (&m_lists)[2];
};
} // namespace

// What the panel's project replaces while it is read, kept to be put back on Cancel.
struct CControlPanelDlg::ProjectState {
    struct Entry {
        CString label;
        LPARAM serviceId;
    };
    std::vector<Entry> entries[2];
    int selected[2];
    TunerSettings settings[2];
    TunerStatus status[2];
    CString systemVersion;
};

CControlPanelDlg::ProjectState CControlPanelDlg::KeepProjectState()
{
    ProjectState kept{};
    for (int t = 0; t < 2; ++t) {
        const int count = serviceList[t].GetCount();
        kept.entries[t].reserve(static_cast<size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i) {
            CString label;
            serviceList[t].GetText(i, label);
            kept.entries[t].push_back({std::move(label), serviceList[t].GetItemData(i)});
        }
        kept.selected[t] = serviceList[t].GetCurSel();
        kept.settings[t] = settings[t];
        kept.status[t] = status[t];
    }
    kept.systemVersion = systemVersion;
    return kept;
}

void CControlPanelDlg::PutBackProjectState(ProjectState& kept)
{
    for (int t = 0; t < 2; ++t) {
        CListBox& list = serviceList[t];
        list.ResetContent();
        // The entries come back in list order, which is their sorted order.
        for (const ProjectState::Entry& entry : kept.entries[t])
            list.SetItemData(list.AddString(entry.label), entry.serviceId);
        list.SetCurSel(kept.selected[t]);
        settings[t] = kept.settings[t];
        status[t] = std::move(kept.status[t]);
    }
    systemVersion = std::move(kept.systemVersion);
}

bool CControlPanelDlg::ReadProjectFile()
{
    ProjectState kept = KeepProjectState();
    const RedrawPaused paused(serviceList);
    serviceList[0].ResetContent();
    serviceList[1].ResetContent();

    const CString name = projectFile.GetFileName();
    const double size = static_cast<double>(projectFile.GetLength());
    CProgressWindow progress(this, ("Opening " + ForeignText(name.str()) + " ...").c_str());
    constexpr int kListsLong = 65536;
    bool roomMade = false;
    const auto eachLine = [&](const CString& line) {
        HandleReply(line);
        // Once the lists are long, room for what the rest of the file will bring, at the rate so
        // far: growing their tables later in one go would stop the window for that long.
        if (!roomMade && serviceList[0].GetCount() >= kListsLong) {
            const double share = static_cast<double>(projectFile.GetPosition()) / size;
            const double more = std::min(kListsLong / share - kListsLong, 1e8);
            for (CListBox& list : serviceList) list.InitStorage(static_cast<int>(more), 0);
            roomMade = true;
        }
        return progress.Step(size > 0 ? static_cast<double>(projectFile.GetPosition()) / size : 1.0);
    };
    const ProjectRead read = ::ReadProjectFile(projectFile, eachLine);
    if (!read.finished) {
        PutBackProjectState(kept);
        return false;
    }
    // A file that is no project would otherwise look like an empty one.
    projectHeldNoLines = !read.anyProjectLine;
    if (projectHeldNoLines) {
        ShowModuleStatus((ForeignText(name.str()) + ": no project lines found").c_str());
        noProjectLinesNote = statusLineMessage;
    } else if (!statusLineCleared && statusLineMessage == noProjectLinesNote) {
        ShowModuleStatus("");
    }
    return true;
}
