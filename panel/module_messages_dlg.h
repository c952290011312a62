// CModuleMessagesDlg: every message the status line has shown, newest first, each with the
// time it came, in a list the keyboard reads.
#pragma once

#include "controls.h"
#include "dialog.h"

#include <string>
#include <vector>

class CModuleMessagesDlg : public CDialog {
public:
    // `lines` newest first, each "hh:mm:ss  text".
    explicit CModuleMessagesDlg(std::vector<std::string> lines);

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;

private:
    std::vector<std::string> m_lines;
    CListBox m_list;
};
