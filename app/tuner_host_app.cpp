// Start-up: the program's identity and resources in, the panel run modally, the program ends when it closes.
#include "tuner_host_app.h"

#include "panel/control_panel_dlg.h"
#include "program_identity.h"
#include "res/resource.h"
#include "resources.h"

namespace {
const MessageMapEntry kMessageMap[] = {
    {ID_HELP, 0, Handler(&CWinApp::OnHelp)},
    {0, 0, nullptr},
};
} // namespace

CTunerHostApp::CTunerHostApp()
    : CWinApp(kTunerHostIdentity.name)
{
    InstallTunerHostIdentity();
    InstallResources(&ProgramResources());
}

CTunerHostApp::~CTunerHostApp() = default;

const MessageMapEntry* CTunerHostApp::GetMessageMap() const { return kMessageMap; }

BOOL CTunerHostApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControlsStatic();
    CControlPanelDlg panel;
    m_pMainWnd = &panel;
    panel.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}
