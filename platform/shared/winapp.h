// The application object: one per program, constructed before main runs; AfxWinMain starts
// Qt and calls its InitInstance.
#pragma once

#include "wnd.h"

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance() { return TRUE; }
    // Asks the help viewer for the main dialog's help context.
    void OnHelp();
    // Kept for the program's start-up sequence; Qt draws its own controls.
    void Enable3dControlsStatic() {}

    CWnd* m_pMainWnd = nullptr;
    const char* m_pszAppName;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
const char* AfxGetAppName();
void AfxEnableControlContainer();

// Runs the program: starts Qt (refusing clearly when there is no display) and calls the
// application's InitInstance. Returns the process's exit code.
int AfxWinMain(int argc, char** argv);
