// CControlPanelDlg: the main window. It owns the serial port, the receive thread, the project
// file and both tuners' records; the protocol and project operations are its members, each
// group in a file of its own (panel/, app/), over the module's side in protocol/. The receive
// thread sees it only as a CReceiveSide.
#pragma once

#include "controls.h"
#include "device_watch.h"
#include "dialog.h"
#include "file.h"
#include "panel/reply_queue.h"
#include "protocol/frames.h"
#include "protocol/module_record.h"
#include "protocol/signal_history.h"
#include "protocol/tuner_settings.h"
#include "serial/receive_thread.h"
#include "serial/serial_port.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CInfoDlg;
class CSignalMonitorDlg;

class CControlPanelDlg : public CDialog, private CReceiveSide {
public:
    explicit CControlPanelDlg(CWnd* parent = nullptr);
    ~CControlPanelDlg() override;

    // Port choice and connection.
    int ChoosePort(int ask);
    int ConnectPort(CString name);
    int StartReceiveThread();

    // Command frames.
    int SendCommand(int tuner, int command, CString arguments);
    int SendSimpleCommand(int tuner, int command);
    int SendSettingCommand(int tuner, int command, int a, int b, int c, int d);
    void SendCommands(const std::vector<ModuleCommand>& commands);
    void RefreshServices(int tuner);

    // The reply interpreter: one reply text (a frame's text, or a project line).
    void HandleReply(CString text);
    // A frame's text from the line: a damaged one is told of, then it is handled as any reply.
    void HandleFrame(CString text);
    // Called on the user-interface thread after HandleReply has applied a reply, with what the
    // reply meant and its text. The panel's own keeps the signal history.
    std::function<void(const ReplyMeaning&, std::string_view reply)> replyObserver;

    void UpdateTitle();
    // Shows a message (an error reply's text, ...) with the time it came in the status line and
    // keeps it for the Module Messages list; an empty text clears the line.
    void ShowModuleStatus(const CString& text);
    // Keeps a message for the Module Messages list only; returns it as kept.
    const std::string& KeepModuleMessage(const CString& text);
    // The messages, oldest first, each "hh:mm:ss  text"; the oldest go beyond kKeptMessages.
    static constexpr size_t kKeptMessages = 500;
    std::deque<std::string> statusMessages;
    std::string statusLineMessage; // the newest of them the status line took
    // Messages the status line has taken since the operator last looked at them all.
    int unseenMessages = 0;
    bool statusLineCleared = true; // by a new project, until the next message

    // After a command that expects an answer has gone out, named as the operator knows it
    // ("Refresh Services"): when no frame at all comes within kAnswerWaitMs, the status line
    // and Module Messages say so. Replies that come later are applied as any are.
    void ExpectAnswer(const char* command);
    // Whoever sent `command` has gone (the Signal Monitor closed): its wait ends, untold.
    void ForgetAnswer(const char* command);
    static constexpr UINT_PTR kAnswerTimer = 4646;
    static constexpr UINT kAnswerWaitMs = 3000;

    // Projects.
    int AskSaveProject();
    int SaveProject();
    int SaveProjectAs();
    int NewProject();
    int OpenProject();

    // Transfers.
    int DownloadProject();
    int UploadProject();

    // The Information command's nine queries.
    void SendInformationQueries();
    // The Information dialog while it is open, told when the line goes and comes back.
    CInfoDlg* infoDialog = nullptr;

    // Tuner 1 is index 0, Tuner 2 index 1.
    TunerSettings settings[2];
    TunerStatus status[2];
    CString systemVersion;
    int modified = 0;
    CStdioFile projectFile;
    // The project file held no project lines when it was opened: Save asks before replacing it.
    bool projectHeldNoLines = false;
    CSerialPort serialPort;
    HANDLE receiveThread = nullptr;

    // The receive thread's side of the panel.
    std::atomic<bool> receiveStop{false};
    CReplyQueue replyQueue;

    // The port the operator chose last; while it is not open, its device is watched for and
    // opened the moment it can be.
    CString chosenPort;
    CDeviceWatcher deviceWatcher;

    // Every Get Signal and Get Service reply of the last day; the Signal Monitor shows it.
    CSignalHistory signalHistory;
    std::unique_ptr<CSignalMonitorDlg> signalMonitor; // its window lives while it is open

    CListBox serviceList[2];
    CButton lockCheck[2];
    CButton monitorDlsCheck[2];
    CButton logDlsCheck[2];
    CEdit rfDebounceEdit[2];
    CEdit serviceIdEdit[2];
    CEdit monitorDlsSecEdit[2];

protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnDestroy() override;
    void OnClose() override;
    void OnSysCommand(UINT id, LPARAM lParam) override;
    void OnPaint() override;
    void OnTimer(UINT_PTR id) override;
    const MessageMapEntry* GetMessageMap() const override;

private:
    // What the receive thread works with.
    CSerialPort& ReceivePort() override { return serialPort; }
    std::atomic<bool>& ReceiveStop() override { return receiveStop; }
    CFrameSink& ReceivedFrames() override { return replyQueue; }

    static const MessageMapEntry kMessageMap[];

    // Command handlers.
    void OnRefreshServices();
    void OnSelectService1();
    void OnSelectService2();
    void SelectService(int tuner);
    void OnProjectNew();
    void OnProjectOpen();
    void OnProjectSave();
    void OnProjectSaveAs();
    void OnProjectExit();
    void OnTunerInformation();
    void OnSignalMonitor();
    void OnDownloadProject();
    void OnUploadProject();
    void OnFactoryDefault();
    void OnEraseProject();
    void OnSerialPort();
    void OnAbout();
    void OnModuleMessages();

    // Reply handlers, one per command that changes the panel.
    // Shows a setting's record in its control(s).
    void ShowSetting(int tuner, int setting);
    void AddService(int serviceId, const char* label);
    void SelectServiceInList(int tuner, int serviceId);

    // Writes the project to `path`; false when it could not be written (the operator was told).
    bool WriteProjectFile(const CString& path);
    // Reads the open project file through HandleReply; false when the operator cancelled it,
    // the lists, settings and records then as they were before.
    bool ReadProjectFile();
    struct ProjectState;
    ProjectState KeepProjectState();
    void PutBackProjectState(ProjectState& kept);
    // The status line's note that the project file held no project lines, as kept; a good
    // project opened after it takes it off the line.
    std::string noProjectLinesNote;
    void StopReceiveThread();
    void ShowStatusLine();
    // After a command whose frames went nowhere because no device is open: says so.
    void TellIfNothingSent();
    void ApplyReply(const ReplyMeaning& meaning, const CString& text);
    // Damaged frames by the second they came (steady clock) over the last minute; the status
    // line tells their count until the minute has passed.
    void NoteDamagedReply(const CString& text);
    // Their count now; arms the timer for when the oldest leaves the minute.
    int RecentDamagedReplies();
    static constexpr UINT_PTR kDamageTimer = 4647;
    std::deque<std::pair<std::int64_t, int>> damagedBySecond;
    // A frame came, or the line went: nothing waits for an answer any more.
    void EndAnswerWait();
    std::string awaitedCommand; // the first command still waiting for a frame; empty: none
    // Commands already told unanswered since the last frame: a silent module is not told again
    // at every poll of the same command.
    std::vector<std::string> unansweredTold;

    // The line's life: a device that went away, and the chosen port coming back.
    void ChoosePortToWatch(const CString& name);
    void OnDeviceLost(HANDLE device, int error);
    void WatchChosenPort();
    // Watches for the chosen port's device and tries it once at once, so nothing that came
    // before the watch (while a box was open, while the line went) is missed.
    void WaitForChosenPort();
    void OnDeviceFoldersChanged();
    // Opens the chosen port when its device can be opened now; else watches on for it.
    void TryChosenPort(bool rightAfterWaiting);
    // The title and an open Information dialog follow the line.
    void LineChanged();
    // Module Messages keeps the line's own events: opened, lost (why), back.
    void KeepLineEvent(const char* event, const std::string& detail = {});
    bool lineLost = false;          // the chosen port's line went and has not been opened since
    bool chosenThroughLink = false; // the chosen port had a link of its own when chosen
    int reconnectError = 0;         // why the last reconnect failed, told once on standard error
    bool holderUnknownTold = false; // a busy device's holder was invisible, told once
    // Opened by the try right after a loss, and no frame has come from it yet: lost again,
    // it is waited for, not tried at once (a device that fails every read must not spin).
    bool untriedSinceQuickReopen = false;

    HICON m_hIcon;
};
