// The panel harness, the same on both systems; panel_ui.h names what each half provides.
#include "panel_fixture.h"

#include "panel/port_setup_dlg.h"
#include "panel_ui.h"
#include "profile.h"

#include <chrono>

// Stop runs in the destructor body, so the panel is gone before op and home are destroyed.
PanelHarness::~PanelHarness() { Stop(); }

void PanelHarness::StorePort(int number)
{
    WritePrivateProfileStringA(kPortSection, kPortKey, std::to_string(number).c_str(), kSettingsFile);
}

CControlPanelDlg& PanelHarness::Start()
{
    // Assigning destroys any panel that an earlier Start left here.
    panel = std::make_unique<CControlPanelDlg>();
    panel->CreateDialogWindow(nullptr);
    panel->InitDialogWindow();
    return *panel;
}

CControlPanelDlg& PanelHarness::StartOn(const std::string& device)
{
    // The link and the stored port must both be in place before Start, because the panel picks and
    // opens its port while initialising.
    home.LinkDevice(1, device);
    StorePort(1);
    return Start();
}

void PanelHarness::Stop()
{
    panel.reset();
    FinishClosedWindows();
}

void PanelHarness::Command(UINT id, UINT notifyCode)
{
    // Packs the WPARAM as WM_COMMAND does, with the id in the low word and the code in the high
    // word; for example, id 1001 with code 1 gives 0x103E9.
    panel->OnCommand(static_cast<WPARAM>(id) | (static_cast<WPARAM>(notifyCode) << 16), 0);
}

bool PanelHarness::PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // done is checked before any pumping, so an already-true condition returns at once. Pumping
    // runs in 5 ms slices, so the deadline can be overrun by about one slice.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        RunEventLoopFor(5);
    }
    return true;
}

void PanelHarness::Pump(int ms) { RunEventLoopFor(ms); }

std::string PanelHarness::Title() const
{
    CString title;
    panel->GetWindowText(title);
    return title.str();
}

std::string PanelHarness::Text(int id) const
{
    CString text;
    // A missing control yields an empty string.
    if (CWnd* control = panel->GetDlgItem(id)) control->GetWindowText(text);
    return text.str();
}

std::string PanelHarness::ShownTitle() const { return ::ShownTitle(*panel); }

std::vector<std::string> PanelHarness::ShownRows(int listId) const
{
    return ::ShownRows(*panel->GetDlgItem(listId));
}

int PanelHarness::Check(int id) const
{
    CWnd* control = panel->GetDlgItem(id);
    // A missing control gives -1, which stays apart from the BM_GETCHECK states 0, 1 and 2.
    return control ? static_cast<int>(control->SendMessage(BM_GETCHECK)) : -1;
}

std::vector<std::pair<std::string, int>> PanelHarness::Entries(int listId) const
{
    std::vector<std::pair<std::string, int>> entries;
    CListBox list;
    // A local CListBox is attached to the existing control so its text and item data can be read
    // through the list-box calls.
    list.Attach(panel->GetDlgItem(listId)->widget(), listId);
    const int count = list.GetCount();
    for (int i = 0; i < count; ++i) {
        CString text;
        list.GetText(i, text);
        entries.emplace_back(text.str(), static_cast<int>(list.GetItemData(i)));
    }
    return entries;
}

int PanelHarness::Selection(int listId) const
{
    return static_cast<int>(panel->GetDlgItem(listId)->SendMessage(LB_GETCURSEL));
}
