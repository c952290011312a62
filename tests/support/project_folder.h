// A panel connected to a pseudo-terminal, with a projects/ folder in its home: the fixture of
// the suites that save and open project files.
#pragma once

#include "panel_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class ProjectFolderTest : public testing::Test {
public:
    void SetUp() override
    {
        h.StartOn(line.slavePath());
        std::filesystem::create_directory(Folder());
    }
    CControlPanelDlg& p() { return *h.panel; }
    std::string Folder() const { return h.home.path() + "/projects"; }
    std::string Path(const std::string& name) const { return Folder() + "/" + name; }

    PtyPeer line;
    PanelHarness h;
};
