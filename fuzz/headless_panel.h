// A control panel without a window system or a port, for fuzz targets: Qt on the offscreen
// platform, the program's resources, and the panel's window created but not initialised (so
// no port is chosen and no dialog is shown).
#pragma once

#include "app/program_identity.h"
#include "panel/control_panel_dlg.h"
#include "res/resource.h"
#include "resources.h"

#include <QApplication>

#include <cstdlib>

inline CControlPanelDlg& HeadlessPanel()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        auto* a = new QApplication(argc, argv);
        InstallTunerHostIdentity();
        InstallResources(&ProgramResources());
        return a;
    }();
    static CControlPanelDlg* panel = [] {
        auto* p = new CControlPanelDlg;
        p->CreateDialogWindow(nullptr);
        p->UpdateData(FALSE);
        return p;
    }();
    (void)app;
    return *panel;
}

// Runs what the panel's widgets posted while handling an input (repaints, layout requests),
// as the program's event loop would; without it they pile up from input to input.
inline void RunPostedEvents() { QCoreApplication::processEvents(); }

// Keeps memory and time bounded across many inputs: the lists only grow otherwise, and a
// setting-2 reply looks through the whole list. A few blocks of entries stay exercised.
inline void ResetLists(CControlPanelDlg& panel)
{
    panel.serviceList[0].ResetContent();
    panel.serviceList[1].ResetContent();
}
