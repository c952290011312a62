// The application object and the program's entry on Windows.
#include "winapp.h"

#include "kernel.h"
#include "utf16.h"

#include <commctrl.h>
#include <cstdio>

namespace {
CWinApp* g_app = nullptr;
} // namespace

CWinApp::CWinApp(LPCSTR appName)
    : m_pszAppName(appName ? appName : GetProgramIdentity().name)
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this) g_app = nullptr;
}

void CWinApp::OnHelp() { std::fprintf(stderr, "%s: no help file is installed\n", m_pszAppName); }

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
const char* AfxGetAppName() { return g_app ? g_app->m_pszAppName : GetProgramIdentity().name; }
void AfxEnableControlContainer() {}

int AfxWinMain(int, char**)
{
    // The progress bar is a common control; the others are Windows' own classes.
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                       ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
    CWinApp* theApp = AfxGetApp();
    if (!theApp) return 1;
    // A mutex named after the program tells its installer that it runs, so that its file is not
    // replaced under it; held until the process ends, when the system closes it.
    CreateMutexW(nullptr, FALSE, Utf8ToUtf16(theApp->m_pszAppName).c_str());
    theApp->InitInstance();
    return 0;
}
