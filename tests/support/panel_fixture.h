// A control panel run as the program runs it, in a fresh TQ5M_HOME, with the modal seam
// answered by a scripted operator, plus readers for what the window shows.
#pragma once

#include "panel/control_panel_dlg.h"
#include "scripted_operator.h"
#include "test_env.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class PanelHarness {
public:
    PanelHarness() = default;
    ~PanelHarness();

    // Stores the port number as the setup dialog would.
    void StorePort(int number);
    // Constructs the panel and runs its initialisation (port choice, connection, new project).
    CControlPanelDlg& Start();
    // Starts with com1 linked to `device` and Port=1 stored, so the panel comes up connected.
    CControlPanelDlg& StartOn(const std::string& device);
    // Ends the panel as the program does when its dialog closes.
    void Stop();

    void Command(UINT id, UINT notifyCode = 0);
    // Runs the event loop until `done` holds or timeoutMs passes; returns `done()`.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);
    void Pump(int ms);

    // The title as the program set it (bytes), and as the window shows it (UTF-8).
    std::string Title() const;
    std::string ShownTitle() const;
    std::string Text(int id) const;
    int Check(int id) const;
    // Each entry's text and item data, in list order.
    std::vector<std::pair<std::string, int>> Entries(int listId) const;
    // The text each row of a list shows, as UTF-8.
    std::vector<std::string> ShownRows(int listId) const;
    int Selection(int listId) const;

    TempHome home;
    ScriptedOperator op;
    std::unique_ptr<CControlPanelDlg> panel;
};
