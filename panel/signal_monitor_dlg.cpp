// The Signal Monitor window and the command that opens it (or brings it to the front).
#include "signal_monitor_dlg.h"

#include "control_panel_dlg.h"
#include "ddx.h"
#include "foreign_text.h"
#include "info_dlg.h"
#include "kernel.h"
#include "paint.h"
#include "protocol/module_record.h"
#include "protocol/protocol_numbers.h"
#include "protocol/signal_csv.h"
#include "res/resource.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {
// Each array holds the control of tuner 1 and then tuner 2, and is indexed by t (0 or 1)
// throughout the dialog.
constexpr int kLevelIds[2] = {IDC_MON_LEVEL_1, IDC_MON_LEVEL_2};
constexpr int kFrequencyIds[2] = {IDC_MON_FREQUENCY_1, IDC_MON_FREQUENCY_2};
constexpr int kModeIds[2] = {IDC_MON_MODE_1, IDC_MON_MODE_2};
constexpr int kLabelIds[2] = {IDC_MON_LABEL_1, IDC_MON_LABEL_2};
constexpr int kRadioTextIds[2] = {IDC_MON_RADIO_TEXT_1, IDC_MON_RADIO_TEXT_2};
constexpr int kPlotIds[2] = {IDC_MON_PLOT_1, IDC_MON_PLOT_2};
constexpr int kStatsIds[2] = {IDC_MON_STATS_1, IDC_MON_STATS_2};

// This clock does not follow changes to the wall clock, and it times reply silence and
// announcement pacing. The plots and statistics use WallClockMs instead, because that is the time
// the samples carry.
std::int64_t SteadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A level the module can report; anything else is no sample of the signal.
bool Known(const SignalSample& s) { return s.level >= 0 && s.level <= kMaxSignalLevel; }

// Minimum, mean and maximum of the known levels since `fromMs`.
struct LevelStats {
    // With count zero, the other fields mean nothing, and MeanTenths would divide by zero. Callers
    // check count first.
    int count = 0;
    int minimum = 0;
    int maximum = 0;
    long long sum = 0;
    // The mean in tenths, rounded half away from zero.
    long long MeanTenths() const
    {
        // Works in twentieths, then halves with rounding. For sum 17 and count 4 (mean 4.25): 340
        // / 4 = 85, and (85 + 1) / 2 = 43, which gives 4.3.
        const long long scaled = sum * 20 / count;
        return (scaled + (scaled >= 0 ? 1 : -1)) / 2;
    }
};

// Starts at the first sample at or after fromMs. Unknown levels are skipped, and the first known
// level seeds both the minimum and the maximum.
LevelStats StatsSince(const CSignalHistory& history, int t, std::int64_t fromMs)
{
    LevelStats stats;
    for (std::size_t i = history.FirstAtOrAfter(t, fromMs); i < history.Count(t); ++i) {
        const SignalSample s = history.At(t, i);
        if (!Known(s)) continue;
        stats.minimum = stats.count ? std::min(stats.minimum, s.level) : s.level;
        stats.maximum = stats.count ? std::max(stats.maximum, s.level) : s.level;
        stats.sum += s.level;
        ++stats.count;
    }
    return stats;
}

// The sign is written apart from the digits, so -5 tenths prints as "-0.5" rather than "0.5", and
// 43 prints as "4.3".
CString Tenths(long long tenths)
{
    return FormatString("%s%lld.%lld", tenths < 0 ? "-" : "", std::llabs(tenths) / 10,
                        std::llabs(tenths) % 10);
}
} // namespace

// Returns the first tuner with a pending level change, at most once per kPeriodMs after the last
// announcement, and clears its flag. Tuner 1 (index 0) is checked first, so if both are pending,
// tuner 2 waits a period. Returns -1 when nothing is due.
int CAnnouncePacer::Due(std::int64_t nowMs)
{
    if (m_announced && nowMs - m_lastMs < kPeriodMs) return -1;
    for (int t = 0; t < 2; ++t) {
        if (!m_pending[t]) continue;
        m_pending[t] = false;
        m_lastMs = nowMs;
        m_announced = true;
        return t;
    }
    return -1;
}

using M = CSignalMonitorDlg;
// The entry with all-zero fields ends the table.
const MessageMapEntry CSignalMonitorDlg::kMessageMap[] = {
    {IDC_MON_INTERVAL, CBN_SELCHANGE, Handler(&M::OnIntervalChange)},
    {IDC_MON_PAUSE, BN_CLICKED, Handler(&M::OnPause)},
    {IDC_MON_SAVE_CSV, BN_CLICKED, Handler(&M::OnSaveCsv)},
    {0, 0, nullptr},
};

// Both shown levels start as kNoLevel. OnInitDialog replaces them with the latest samples.
CSignalMonitorDlg::CSignalMonitorDlg(CControlPanelDlg* panel)
    : CDialog(IDD_SIGNAL_MONITOR, panel),
      m_panel(panel),
      m_shownLevel{CSignalHistory::kNoLevel, CSignalHistory::kNoLevel}
{
}

CSignalMonitorDlg::~CSignalMonitorDlg() { DestroyWindow(); }

const MessageMapEntry* CSignalMonitorDlg::GetMessageMap() const { return kMessageMap; }

void CSignalMonitorDlg::DoDataExchange(CDataExchange* dx)
{
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_MON_INTERVAL, m_interval);
    DDX_Control(dx, IDC_MON_PAUSE, m_pause);
}

BOOL CSignalMonitorDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Labels each interval in seconds. For example, 500 ms becomes Tenths(5) + " s", which is "0.5
    // s", and 2000 ms becomes "2 s".
    for (int ms : kIntervalsMs)
        m_interval.AddString(ms % 1000 ? Tenths(ms / 100) + " s" : FormatString("%d s", ms / 1000));
    const auto chosen = std::find(std::begin(kIntervalsMs), std::end(kIntervalsMs), m_intervalMs);
    m_interval.SetCurSel(static_cast<int>(chosen - std::begin(kIntervalsMs)));
    m_paused = false;
    m_pause.SetWindowText("&Pause");
    // The callback captures this, so OnDestroy must clear it before the window goes.
    m_panel->signalHistory.onSample = [this](int tuner) { OnSample(tuner); };
    for (int t = 0; t < 2; ++t) {
        // Seeding the shown level from the history means values already present when the window
        // opens are not reported to the pacer as changes.
        m_shownLevel[t] = m_panel->signalHistory.Latest(t).level;
        ShowTuner(t);
    }
    StartPolling();
    return TRUE;
}

void CSignalMonitorDlg::OnDestroy()
{
    // Once closed it asks nothing, wakes for nothing and hears of no reply; nor does the panel
    // wait on its behalf for the answer to its last poll.
    KillTimer(kPollTimer);
    // Withdraws the name that Poll registers with ExpectAnswer.
    m_panel->ForgetAnswer(kAnswerName);
    if (m_panel->signalHistory.onSample) m_panel->signalHistory.onSample = nullptr;
}

// Enter presses the focused button; without one there is nothing to confirm.
void CSignalMonitorDlg::OnOK() {}

// The dialog is modeless, so Escape destroys the window. The object stays with the panel, and
// OnSignalMonitor creates the window again from it.
void CSignalMonitorDlg::OnCancel() { DestroyWindow(); }

void CSignalMonitorDlg::OnTimer(UINT_PTR) { Poll(); }

// Polls at once, then on the timer. StartPolling is also how a new interval or a resume takes
// effect, since SetTimer with the same id replaces the period.
void CSignalMonitorDlg::StartPolling()
{
    // This makes Poll treat the line as newly connected, so it restarts the silence count and asks
    // for the service and radio text on this poll.
    m_connected = false; // the first poll starts the count of silence and asks for the service
    Poll();
    SetTimer(kPollTimer, static_cast<UINT>(m_intervalMs), nullptr);
}

void CSignalMonitorDlg::Poll()
{
    if (m_paused) return;
    const bool connected = m_panel->serialPort.handle.load() != nullptr;
    // When the line has only just come up, the silence count restarts now, so time spent
    // disconnected is not read as the module failing to answer.
    if (connected && !m_connected) {
        m_lastReplyMs = SteadyMs();
        m_ticksUntilService = 0;
    }
    m_connected = connected;
    if (connected) {
        m_panel->SendSimpleCommand(1, kCmdGetSignal);
        m_panel->SendSimpleCommand(2, kCmdGetSignal);
        // Counts polls down, asking for the service and radio text when the count reaches zero. If
        // kServiceEveryMs were ten intervals, the count is set to 9, so they are asked every tenth
        // poll. An interval longer than kServiceEveryMs makes the count -1, so they are asked on
        // every poll.
        if (m_ticksUntilService-- <= 0) {
            m_panel->SendSimpleCommand(1, kCmdGetService);
            m_panel->SendSimpleCommand(2, kCmdGetService);
            m_panel->SendSimpleCommand(1, kCmdRadioText);
            m_panel->SendSimpleCommand(2, kCmdRadioText);
            m_ticksUntilService = kServiceEveryMs / m_intervalMs - 1;
        }
        // Registered under kAnswerName, which OnDestroy withdraws.
        m_panel->ExpectAnswer(kAnswerName);
    }
    // What the replies since the last interval changed is shown now, once, with the plots
    // moved on: one repaint an interval however many replies came.
    for (int t = 0; t < 2; ++t) {
        // m_changed is set by OnSample while polling runs, so replies are shown at most once per
        // interval.
        if (std::exchange(m_changed[t], false)) ShowTuner(t);
        // Repainted every poll even with no replies, so the time axis moves on and older samples
        // slide to the left.
        if (CWnd* plot = GetDlgItem(kPlotIds[t])) plot->Invalidate();
    }
    ShowLine();
    Announce();
}

void CSignalMonitorDlg::Announce()
{
    // Raises a live-region event on the due tuner's level control. Screen readers then read the
    // summary sentence that ShowTuner put there.
    if (const int t = m_pacer.Due(SteadyMs()); t >= 0)
        if (CWnd* level = GetDlgItem(kLevelIds[t]))
            level->NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, OBJID_CLIENT, CHILDID_SELF);
}

void CSignalMonitorDlg::OnSample(int tuner)
{
    // Any sample counts as a reply for the silence check in ShowLine.
    m_lastReplyMs = SteadyMs();
    const int level = m_panel->signalHistory.Latest(tuner).level;
    // Only a change of level is passed to the pacer. Frequency, mode and label changes are not
    // announced.
    if (level != m_shownLevel[tuner]) {
        m_shownLevel[tuner] = level;
        m_pacer.Changed(tuner);
    }
    // While paused, no timer runs, so a sample that still arrives is shown at once rather than
    // waiting for a poll.
    if (!m_paused) {
        m_changed[tuner] = true; // shown at the next interval
        return;
    }
    ShowTuner(tuner);
    ShowLine();
    Announce();
}

void CSignalMonitorDlg::ShowTuner(int t)
{
    const SignalSample s = m_panel->signalHistory.Latest(t);
    const bool knownFrequency = s.frequencyKHz != CSignalHistory::kNoFrequency;
    const CString frequency = knownFrequency ? CInfoDlg::FrequencyText(s.frequencyKHz) : CString();
    const char* mode = ModeName(s.mode);
    // The label and the radio text are the module's: shown as plain, single-line text that
    // cannot reorder ours.
    const CString label(ForeignText(s.label));
    // Unknown frequency and mode leave their controls empty rather than showing a placeholder.
    if (CWnd* w = GetDlgItem(kFrequencyIds[t])) w->SetWindowText(frequency);
    if (CWnd* w = GetDlgItem(kModeIds[t])) w->SetWindowText(mode ? mode : "");
    if (CWnd* w = GetDlgItem(kLabelIds[t])) w->SetWindowText(label);
    if (CWnd* w = GetDlgItem(kRadioTextIds[t])) w->SetWindowText(ForeignText(s.radioText).c_str());

    // What assistive technology reads for the tuner: its values in one sentence.
    CString summary = Known(s)
                          ? FormatString("Tuner %d signal level %d of %d", t + 1, s.level, kMaxSignalLevel)
                          : FormatString("Tuner %d signal level not known yet", t + 1);
    // Each part is added only when known, so the sentence shrinks to the level clause when nothing
    // else is known.
    if (knownFrequency) summary += ", " + frequency;
    if (mode) summary += CString(", ") + mode;
    if (!label.IsEmpty()) summary += ", " + label;
    // The level control is painted by DrawLevel, so this text is not drawn. It is what assistive
    // technology reads, and what Announce signals.
    if (CWnd* w = GetDlgItem(kLevelIds[t])) w->SetWindowText(summary);

    // Covers the wall-clock span of the plot, so the figures describe what the plot shows.
    const LevelStats stats = StatsSince(m_panel->signalHistory, t, WallClockMs() - kPlotSpanMs);
    CString shown = "Last 10 minutes: no signal replies";
    CString spoken = FormatString("Tuner %d signal level over the last 10 minutes: no replies", t + 1);
    // With no known level in the span, the "no replies" texts stay, and MeanTenths is never called
    // with count zero.
    if (stats.count) {
        const CString mean = Tenths(stats.MeanTenths());
        shown = FormatString("Last 10 minutes:  min %d   mean %s   max %d", stats.minimum,
                             static_cast<const char*>(mean), stats.maximum);
        spoken =
            FormatString("Tuner %d signal level over the last 10 minutes: minimum %d, mean %s, maximum %d",
                         t + 1, stats.minimum, static_cast<const char*>(mean), stats.maximum);
    }
    if (CWnd* w = GetDlgItem(kStatsIds[t])) w->SetWindowText(shown);
    // The plot is painted by DrawPlot. Its window text carries the spoken form of the statistics.
    if (CWnd* w = GetDlgItem(kPlotIds[t])) w->SetWindowText(spoken);
}

void CSignalMonitorDlg::LineChanged()
{
    // Lost: the first poll on the line back counts silence anew and asks for the service too.
    if (!m_panel->serialPort.handle.load()) m_connected = false;
    // Called by the panel when the line is lost or back. It redraws greyed or normal values
    // without waiting for a poll.
    ShowLine();
}

void CSignalMonitorDlg::ShowLine()
{
    // While the line is lost the values are what the module said before: greyed.
    const bool connected = m_panel->serialPort.handle.load() != nullptr;
    // Controls are enabled or disabled only when the connection state changes. m_valuesCurrent
    // also picks the grey colours in DrawLevel and DrawPlot, and Invalidate makes those repaint.
    if (connected != m_valuesCurrent) {
        m_valuesCurrent = connected;
        for (const int* ids :
             {kLevelIds, kFrequencyIds, kModeIds, kLabelIds, kRadioTextIds, kPlotIds, kStatsIds})
            for (int t = 0; t < 2; ++t)
                if (CWnd* w = GetDlgItem(ids[t])) {
                    w->EnableWindow(connected);
                    w->Invalidate();
                }
    }
    // Stays empty when connected and a reply came within kSilentIntervals intervals, which clears
    // the status line.
    CString status;
    if (m_paused)
        status = "Paused";
    else if (!connected)
        status = FormatString("line lost: %s is not connected; waiting for it to return",
                              static_cast<const char*>(m_panel->serialPort.portName));
    else if (SteadyMs() - m_lastReplyMs > static_cast<std::int64_t>(kSilentIntervals) * m_intervalMs)
        status = "no answer from the module";
    CWnd* line = GetDlgItem(IDC_MON_STATUS);
    if (!line) return;
    CString shown;
    line->GetWindowText(shown);
    // A status that has not changed is not written again at every poll.
    if (!(shown == status)) line->SetWindowText(status);
}

void CSignalMonitorDlg::OnPause()
{
    // Pausing stops the timer. Samples still arrive through OnSample and are shown at once.
    m_paused = !m_paused;
    m_pause.SetWindowText(m_paused ? "&Resume" : "&Pause");
    if (m_paused) {
        KillTimer(kPollTimer);
        // Shows any changes held for the next poll now, because no poll will come while paused.
        for (int t = 0; t < 2; ++t)
            if (std::exchange(m_changed[t], false)) ShowTuner(t);
        ShowLine();
    } else {
        StartPolling();
    }
}

void CSignalMonitorDlg::OnIntervalChange()
{
    const int chosen = m_interval.GetCurSel();
    // GetCurSel returns a negative value when nothing is selected. That case and any index past
    // the table are ignored.
    if (chosen < 0 || chosen >= static_cast<int>(std::size(kIntervalsMs))) return;
    m_intervalMs = kIntervalsMs[chosen];
    // While paused only the interval is stored. StartPolling on resume uses it.
    if (!m_paused) StartPolling();
}

void CSignalMonitorDlg::OnSaveCsv()
{
    CFileDialog dialog(FALSE, "csv", nullptr, OFN_OVERWRITEPROMPT, "CSV files (*.csv)|*.csv||", this);
    if (dialog.DoModal() != IDOK) return;
    // Written as projects are: the old file is replaced only once the new one is complete.
    // A failure names the file and the system's reason under the box's first line.
    const CString path = dialog.GetPathName();
    // Reads the last system error when called. It runs inside the MessageBox argument, right after
    // the failing Open or Close and before anything else can change the error.
    auto why = [&] {
        const std::string reason = SystemErrorText(LastSystemError());
        return "\n\n" + ForeignText(path.str(), kWholeText) + ": " + reason;
    };
    CStdioFile file;
    if (!file.Open(path,
                   CFile::modeCreate | CFile::modeWrite | CFile::typeText | CFile::modeReplaceAtomically)) {
        MessageBox(("Failed to create the CSV file" + why()).c_str(), nullptr, MB_OK);
        return;
    }
    // Each line is written with its own newline. Write errors are only reported through Close.
    ForEachSignalCsvLine(m_panel->signalHistory,
                         [&](const std::string& line) { file.WriteString((line + "\n").c_str()); });
    // OldContentLost tells whether the earlier file was already replaced, which picks the message.
    if (!file.Close())
        MessageBox((std::string(file.OldContentLost()
                                    ? "Failed to write the CSV file: the file on disk may be incomplete"
                                    : "Failed to write the CSV file: the file on disk was left as it was")
                    + why())
                       .c_str(),
                   nullptr, MB_OK);
}

void CSignalMonitorDlg::OnDrawItem(int id, DRAWITEMSTRUCT* item)
{
    // Dispatches the owner-drawn level and plot controls by id. Other ids draw nothing.
    CDC* dc = CDC::FromHandle(item->hDC);
    const CRect area{item->rcItem.left, item->rcItem.top, item->rcItem.right, item->rcItem.bottom};
    for (int t = 0; t < 2; ++t) {
        if (id == kLevelIds[t]) DrawLevel(*dc, area, t);
        if (id == kPlotIds[t]) DrawPlot(*dc, area, t);
    }
}

void CSignalMonitorDlg::DrawLevel(CDC& dc, const CRect& area, int t)
{
    const SignalSample s = m_panel->signalHistory.Latest(t);
    dc.FillSolidRect(area.left, area.top, area.Width(), area.Height(), GetSysColor(COLOR_WINDOW));
    CPen frame(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
    CBrush hollow;
    CPen* oldPen = dc.SelectObject(&frame);
    CBrush* oldBrush = dc.SelectObject(&hollow);
    dc.Rectangle(area.left, area.top, area.right, area.bottom);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(m_valuesCurrent ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    dc.SetTextAlign(TA_CENTER | TA_TOP);
    const int centre = (area.left + area.right) / 2;
    // Measured before the large font is selected, so this is the dialog font that draws the second
    // line.
    const CSize small = dc.GetTextExtent("8");
    CFont big;
    big.CreatePointFont(240, "MS Sans Serif");
    CFont* oldFont = dc.SelectObject(&big);
    const CString level = Known(s) ? FormatString("%d", s.level) : CString("-");
    const CSize bigExtent = dc.GetTextExtent(level);
    // Centres the large number and the small line together, keeping at least two scaled pixels
    // from the top. For a height of 100, a large text of 40 and a small text of 16, the top is
    // (100 - 40 - 16) / 2 = 22 pixels down.
    const int top = area.top + std::max(dc.ScaledPixels(2), (area.Height() - bigExtent.cy - small.cy) / 2);
    dc.TextOut(centre, top, level);
    // The old font is restored before the second line, so "level / maximum" uses the dialog font.
    dc.SelectObject(oldFont);
    dc.TextOut(centre, top + bigExtent.cy,
               Known(s) ? FormatString("%d / %d", s.level, kMaxSignalLevel) : CString("- / 8"));
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

void CSignalMonitorDlg::DrawPlot(CDC& dc, const CRect& area, int t)
{
    const CSignalHistory& history = m_panel->signalHistory;
    const std::int64_t nowMs = WallClockMs();
    const std::int64_t startMs = nowMs - kPlotSpanMs;
    // Samples further apart than kSilentIntervals polls break the trace. This is the same limit at
    // which ShowLine reports no answer.
    const std::int64_t gapMs = static_cast<std::int64_t>(kSilentIntervals) * m_intervalMs;

    dc.FillSolidRect(area.left, area.top, area.Width(), area.Height(), GetSysColor(COLOR_WINDOW));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    const CSize digit = dc.GetTextExtent("8");
    // Gaps in pixels at 100 %, grown with the display's scale as the text is.
    const int gap = dc.ScaledPixels(2);
    // The left margin leaves room for the single-digit level labels drawn right-aligned at left -
    // 2 * gap.
    const int left = area.left + digit.cx + 4 * gap;
    const int right = area.right - 2 * gap;
    const int top = area.top + digit.cy + gap; // room for the frequency marks' texts
    const int bottom = area.bottom - digit.cy - 2 * gap;
    // When the area is too small, only the background is filled.
    if (right - left < dc.ScaledPixels(10) || bottom - top < dc.ScaledPixels(10)) return;
    auto xOf = [&](std::int64_t ms) {
        // Works in 64 bits before dividing. If kPlotSpanMs were 600000 and the width 400, a sample
        // 300000 ms after startMs lands 200 pixels from the left. Times outside the span are
        // clamped to its edges.
        return left
               + static_cast<int>((std::clamp(ms, startMs, nowMs) - startMs) * (right - left) / kPlotSpanMs);
    };
    auto yOf = [&](int level) {
        // Level 0 is at the bottom and kMaxSignalLevel at the top. With a maximum of 8 and 160
        // pixels of height, level 2 sits 40 pixels above the bottom.
        return bottom - std::clamp(level, 0, kMaxSignalLevel) * (bottom - top) / kMaxSignalLevel;
    };

    CPen grid(PS_DOT, 1, RGB(0xb8, 0xb8, 0xb8));
    CPen frame(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
    CPen mark(PS_DASH, 1, RGB(0xd0, 0x70, 0x10));
    const COLORREF traceColour = GetSysColor(m_valuesCurrent ? COLOR_HIGHLIGHT : COLOR_GRAYTEXT);
    CPen trace(PS_SOLID, 2, traceColour);
    CBrush hollow;
    CPen* oldPen = dc.SelectObject(&grid);
    CBrush* oldBrush = dc.SelectObject(&hollow);
    dc.SetTextAlign(TA_RIGHT | TA_BASELINE);
    for (int level = 0; level <= kMaxSignalLevel; level += 2) {
        dc.MoveTo(left, yOf(level));
        dc.LineTo(right, yOf(level));
        // Labels go on every second grid line (multiples of 4). Placing the baseline a third of a
        // digit below the line centres the digit on it.
        if (level % 4 == 0) dc.TextOut(left - 2 * gap, yOf(level) + digit.cy / 3, FormatString("%d", level));
    }
    for (int minute = 1; minute < 10; ++minute) {
        // Draws nine inner lines, one each minute after startMs.
        const int x = xOf(startMs + minute * 60000LL);
        dc.MoveTo(x, top);
        dc.LineTo(x, bottom);
    }
    dc.SelectObject(&frame);
    // GDI leaves out the right and bottom edges of a rectangle, so one is added to reach right and
    // bottom.
    dc.Rectangle(left, top, right + 1, bottom + 1);
    dc.SetTextAlign(TA_LEFT | TA_TOP);
    dc.TextOut(left, bottom + gap, "-10 min");
    dc.SetTextAlign(TA_CENTER | TA_TOP);
    dc.TextOut((left + right) / 2, bottom + gap, "-5 min");
    dc.SetTextAlign(TA_RIGHT | TA_TOP);
    dc.TextOut(right, bottom + gap, "now");

    const std::size_t first = history.FirstAtOrAfter(t, startMs);
    const std::size_t count = history.Count(t);
    // A change of frequency: a dashed line where the new one was first heard, and its value.
    dc.SelectObject(&mark);
    dc.SetTextColor(RGB(0xb0, 0x58, 0x00));
    // Seeded from the sample just before the span, so a change at the first visible sample is
    // marked. With no earlier sample, the first frequency gets no mark.
    int previousKHz = first > 0 ? history.At(t, first - 1).frequencyKHz : CSignalHistory::kNoFrequency;
    // Set so the first label passes the overlap test even when it starts at area.left: area.left -
    // 1 is less than any such textLeft.
    int textRight = area.left - 2 * gap - 1; // the first text may start at the left edge
    for (std::size_t i = first; i < count; ++i) {
        const SignalSample s = history.At(t, i);
        if (s.frequencyKHz == CSignalHistory::kNoFrequency) continue;
        if (previousKHz != CSignalHistory::kNoFrequency && s.frequencyKHz != previousKHz) {
            const int x = xOf(s.timeMs);
            dc.MoveTo(x, top);
            dc.LineTo(x, bottom);
            // The new frequency beside the mark, on the side where it fits, unless it would
            // run into the last one written.
            const CString value = CInfoDlg::FrequencyText(s.frequencyKHz);
            const int width = dc.GetTextExtent(value).cx;
            const bool fitsRight = x + gap + width <= area.right;
            const int textLeft = fitsRight ? x + gap : x - gap - width;
            // A label that would start within two gaps of the last one written is left out, but
            // its dashed line is still drawn.
            if (textLeft > textRight + 2 * gap) {
                dc.SetTextAlign((fitsRight ? TA_LEFT : TA_RIGHT) | TA_TOP);
                dc.TextOut(fitsRight ? x + gap : x - gap, area.top, value);
                textRight = textLeft + width;
            }
        }
        // Samples with no frequency do not reset this, so a change across them is still marked.
        previousKHz = s.frequencyKHz;
    }

    // The level as steps; a silence of three intervals, or a level that is none, breaks the line.
    dc.SelectObject(&trace);
    // The trace is drawn as steps: across at the old level, then up or down. Each new run starts
    // with a dot, so a lone sample between breaks is still visible.
    bool drawing = false;
    std::int64_t previousMs = 0;
    int previousY = 0;
    for (std::size_t i = first; i < count; ++i) {
        const SignalSample s = history.At(t, i);
        if (!Known(s)) {
            drawing = false;
            continue;
        }
        const int x = xOf(s.timeMs);
        const int y = yOf(s.level);
        if (drawing && s.timeMs - previousMs <= gapMs) {
            dc.LineTo(x, previousY);
            dc.LineTo(x, y);
        } else {
            const int dot = dc.ScaledPixels(3);
            dc.FillSolidRect(x - dot / 2, y - dot / 2, dot, dot, traceColour);
            dc.MoveTo(x, y);
        }
        drawing = true;
        previousMs = s.timeMs;
        previousY = y;
    }
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

void CControlPanelDlg::OnSignalMonitor()
{
    // An open window is brought forward, not created again.
    if (signalMonitor && signalMonitor->IsWindow()) {
        signalMonitor->BringWindowToTop();
        return;
    }
    // The object is kept after its window closes. Create runs OnInitDialog again, which
    // re-registers the sample callback and restarts polling.
    if (!signalMonitor) signalMonitor = std::make_unique<CSignalMonitorDlg>(this);
    signalMonitor->Create(IDD_SIGNAL_MONITOR, this);
}
