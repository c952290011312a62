// The application object and the program's entry into Qt.
#include "winapp.h"

#include "kernel.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
CWinApp* g_app = nullptr;

// A local X display (":N") whose server does not answer; Qt would abort on it.
bool LocalXServerMissing(const char* display)
{
    if (display[0] != ':') return false;
    const int number = std::atoi(display + 1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    close(fd);
    return refused;
}

// Says why the program cannot show a window, or returns null when it can try.
const char* DisplayProblem()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return nullptr; // the caller chose a platform (offscreen, xcb, ...)
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland) return nullptr;
    if (!x || !*x) return "no display: set DISPLAY, or run it under xvfb-run";
    if (LocalXServerMissing(x)) return "cannot connect to the X server of DISPLAY";
    return nullptr;
}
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

void CWinApp::OnHelp()
{
    // The help file is not part of this program; say so where an operator running it from
    // a terminal will see it.
    std::fprintf(stderr, "%s: no help file is installed\n", m_pszAppName);
}

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
const char* AfxGetAppName() { return g_app ? g_app->m_pszAppName : GetProgramIdentity().name; }
void AfxEnableControlContainer() {}

int AfxWinMain(int argc, char** argv)
{
    if (const char* problem = DisplayProblem()) {
        std::fprintf(stderr, "%s: %s\n", AfxGetAppName(), problem);
        return 1;
    }
    // The program takes nothing from its command line: Qt sees the program's name only, so no
    // argument can change the toolkit (its environment variables still do).
    char* name = argc > 0 && argv[0] ? argv[0] : const_cast<char*>(AfxGetAppName());
    char* qtArgv[] = {name, nullptr};
    int qtArgc = 1;
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(AfxGetAppName());
    QGuiApplication::setDesktopFileName(GetProgramIdentity().desktopId);
    CWinApp* theApp = AfxGetApp();
    if (!theApp) return 1;
    theApp->InitInstance();
    return 0;
}
