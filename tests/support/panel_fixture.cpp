// The panel harness.
#include "panel_fixture.h"

#include "app/port_setup_dlg.h"
#include "profile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

PanelHarness::~PanelHarness() { Stop(); }

void PanelHarness::StorePort(int number)
{
    WritePrivateProfileStringA(kPortSection, kPortKey, std::to_string(number).c_str(), kSettingsFile);
}

CControlPanelDlg& PanelHarness::Start()
{
    panel = std::make_unique<CControlPanelDlg>();
    panel->CreateDialogWindow(nullptr);
    panel->InitDialogWindow();
    return *panel;
}

CControlPanelDlg& PanelHarness::StartOn(const std::string& device)
{
    home.LinkDevice(1, device);
    StorePort(1);
    return Start();
}

void PanelHarness::Stop()
{
    panel.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void PanelHarness::Command(UINT id, UINT notifyCode)
{
    panel->OnCommand(static_cast<WPARAM>(id) | (static_cast<WPARAM>(notifyCode) << 16), 0);
}

namespace {
// Runs the event loop for up to ms, sleeping while there is nothing to do.
void RunEventLoopFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

bool PanelHarness::PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs) return false;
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
    if (CWnd* control = panel->GetDlgItem(id)) control->GetWindowText(text);
    return text.str();
}

int PanelHarness::Check(int id) const
{
    CWnd* control = panel->GetDlgItem(id);
    return control ? static_cast<int>(control->SendMessage(BM_GETCHECK)) : -1;
}

std::vector<std::pair<std::string, int>> PanelHarness::Entries(int listId) const
{
    std::vector<std::pair<std::string, int>> entries;
    CListBox list;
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
