// CSignalMonitorDlg: the modeless Signal Monitor window. While it is open and the port is
// open it asks both tuners for their signal every interval and for their service and radio
// text every 10 s; it shows each tuner's level, frequency, mode, service label and radio text
// and a plot of the last 10 minutes from the panel's signal history, and saves that history
// as CSV.
#pragma once

#include "controls.h"
#include "dialog.h"

#include <cstdint>

class CControlPanelDlg;
class CDC;

// When to speak a change of level: at most once per period, the latest change of the tuner
// that changed first, and none missed for good.
class CAnnouncePacer {
public:
    static constexpr std::int64_t kPeriodMs = 5000;
    // A tuner's level changed.
    void Changed(int tuner) { m_pending[tuner] = true; }
    // The tuner to announce at nowMs (its pending change is then taken), or -1.
    int Due(std::int64_t nowMs);

private:
    bool m_pending[2] = {false, false};
    std::int64_t m_lastMs = 0;
    bool m_announced = false;
};

class CSignalMonitorDlg : public CDialog {
public:
    static constexpr UINT_PTR kPollTimer = 4645;
    // What the panel's "No answer from the module to ..." calls the monitor's polls.
    static constexpr const char* kAnswerName = "Signal Monitor";
    static constexpr int kIntervalsMs[] = {500, 1000, 2000, 5000};
    static constexpr int kDefaultInterval = 1; // 1 s
    static constexpr int kServiceEveryMs = 10000;
    static constexpr std::int64_t kPlotSpanMs = 10 * 60 * 1000;
    // After this many intervals without a reply the module counts as silent.
    static constexpr int kSilentIntervals = 3;

    explicit CSignalMonitorDlg(CControlPanelDlg* panel);
    ~CSignalMonitorDlg() override;

    int IntervalMs() const { return m_intervalMs; }
    bool IsPaused() const { return m_paused; }
    // The panel's line went or came back: shown at once.
    void LineChanged();

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnTimer(UINT_PTR id) override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;
    void OnDrawItem(int id, DRAWITEMSTRUCT* item) override;
    const MessageMapEntry* GetMessageMap() const override;

private:
    static const MessageMapEntry kMessageMap[];

    void OnIntervalChange();
    void OnPause();
    void OnSaveCsv();
    void OnSample(int tuner);
    // Speaks the level of the tuner whose change is due, if any.
    void Announce();

    // Sends what is due now and starts the timer (nothing while paused or not connected).
    void Poll();
    void StartPolling();
    void ShowTuner(int tuner);
    // Shows the line's state: paused, lost (the values greyed), or silent.
    void ShowLine();
    void DrawLevel(CDC& dc, const CRect& area, int tuner);
    void DrawPlot(CDC& dc, const CRect& area, int tuner);

    CControlPanelDlg* m_panel;
    CComboBox m_interval;
    CButton m_pause;
    int m_intervalMs = 1000;
    bool m_paused = false;
    bool m_connected = false;
    bool m_valuesCurrent = true; // not greyed: the line is there
    int m_ticksUntilService = 0;
    std::int64_t m_lastReplyMs = 0; // steady clock: the last reply, or when asking began
    CAnnouncePacer m_pacer;
    int m_shownLevel[2];
    bool m_changed[2] = {false, false}; // replies came that the window does not show yet
};
