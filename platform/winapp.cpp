// The application object and the program's entry into Qt.
#include "winapp.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {
CWinApp* g_app = nullptr;
constexpr const char* kDefaultAppName = "TunerHost";

bool HasDisplay()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return true; // the caller chose a platform (offscreen, xcb, ...)
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}
} // namespace

CWinApp::CWinApp(LPCSTR appName) : m_pszAppName(appName ? appName : kDefaultAppName) { g_app = this; }

CWinApp::~CWinApp()
{
    if (g_app == this) g_app = nullptr;
}

void CWinApp::OnHelp()
{
    // The help file is not part of this program; say so where an operator running it from
    // a terminal will see it.
    std::fprintf(stderr, "%s: no help file is installed\n", m_pszAppName);
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
const char* AfxGetAppName() { return g_app ? g_app->m_pszAppName : kDefaultAppName; }
void AfxEnableControlContainer() {}

int AfxWinMain(int argc, char** argv)
{
    if (!HasDisplay()) {
        std::fprintf(stderr, "%s: no display: set DISPLAY, or run it under xvfb-run\n", AfxGetAppName());
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(AfxGetAppName());
    CWinApp* theApp = AfxGetApp();
    if (!theApp) return 1;
    theApp->InitInstance();
    return 0;
}
