// The About box: the program's name, icon and version.
#pragma once

#include "dialog.h"
#include "res/resource.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg()
        : CDialog(IDD_ABOUTBOX)
    {
    }
};
