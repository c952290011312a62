// The program's resources: dialog templates, the menu, the string table and its pictures.
#include "resource.h"

#include "picture.h"
#include "resources.h"

namespace {

// Used for every typed edit: a border, a tab stop, and horizontal scrolling so text longer than
// the box can still be entered.
constexpr DWORD kEditStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// LBS_SORT orders each service list alphabetically as items are added. LBS_NOTIFY reports clicks
// and selection changes to the dialog. LBS_NOINTEGRALHEIGHT keeps the box at its template height
// instead of trimming it to whole rows.
constexpr DWORD kListStyle =
    LBS_SORT | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP;
// Read-only edits without a border: the values look like labels but can still be tabbed to,
// selected and copied.
constexpr DWORD kInfoEditStyle = ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP;
using K = ControlKind;

// An id of 1 is the Windows IDOK, so Enter or a click ends the dialog through the standard OK
// path. -1 is one id shared by every label and frame, so none of them can be found by id alone.
constexpr ControlTemplate kAboutControls[] = {
    {-1, K::Icon, nullptr, 11, 17, 20, 20, 0, IDR_MAINFRAME},
    {-1, K::Static, "TQ5MD Host Demo", 40, 15, 119, 8, SS_NOPREFIX},
    {-1, K::Static, "DAB+/FM dual tuner control panel", 40, 25, 119, 8, SS_NOPREFIX},
    {-1, K::Static, "Version 1.0", 40, 35, 119, 8, 0},
    {1, K::DefPushButton, "OK", 178, 7, 50, 14, WS_TABSTOP | WS_GROUP},
};

// Controls are created in array order, which also sets the tab order, so moving an entry changes
// where Tab goes. The SID edits add ES_READONLY, so a service id is shown but not typed.
constexpr ControlTemplate kPanelControls[] = {
    {IDC_SERVICES_1, K::ListBox, nullptr, 40, 95, 180, 85, kListStyle},
    {IDC_REFRESH_SERVICES, K::PushButton, "Refresh Services", 245, 70, 75, 20, WS_TABSTOP},
    {-1, K::GroupBox, "Tuner 1", 20, 65, 220, 195, BS_CENTER},
    {-1, K::GroupBox, "Tuner 2", 330, 65, 220, 195, BS_CENTER},
    {-1, K::Static, "Services", 40, 80, 180, 10, SS_CENTER},
    {-1, K::Picture, nullptr, 75, 5, 416, 50, SS_SUNKEN, IDB_BANNER},
    {IDC_SERVICES_2, K::ListBox, nullptr, 350, 95, 180, 85, kListStyle},
    {-1, K::Static, "Services", 350, 80, 175, 10, SS_CENTER},
    {IDC_RF_DEBOUNCE_1, K::Edit, nullptr, 125, 200, 55, 12, kEditStyle},
    {IDC_MONITOR_DLS_1, K::AutoCheckBox, "Monitor DLS", 40, 215, 60, 10, WS_TABSTOP},
    {IDC_LOG_DLS_1, K::AutoCheckBox, "Log DLS Data", 40, 235, 85, 10, WS_TABSTOP},
    {IDC_SID_1, K::Edit, nullptr, 125, 185, 55, 12, kEditStyle | ES_READONLY},
    {-1, K::Static, "sec", 185, 205, 30, 8, 0},
    {-1, K::Static, "RF Debounce time", 40, 200, 75, 8, 0},
    {IDC_RF_DEBOUNCE_2, K::Edit, nullptr, 430, 200, 55, 12, kEditStyle},
    {IDC_MONITOR_DLS_2, K::AutoCheckBox, "Monitor DLS", 355, 215, 60, 10, WS_TABSTOP},
    {IDC_LOG_DLS_2, K::AutoCheckBox, "Log DLS Data", 355, 235, 85, 10, WS_TABSTOP},
    {IDC_SID_2, K::Edit, nullptr, 430, 185, 55, 12, kEditStyle | ES_READONLY},
    {-1, K::Static, "sec", 490, 205, 30, 8, 0},
    {-1, K::Static, "RF Debounce time", 355, 200, 65, 8, 0},
    {-1, K::Static, "SID", 405, 185, 20, 8, 0},
    {IDC_MONITOR_SEC_2, K::Edit, nullptr, 430, 215, 55, 12, kEditStyle},
    {-1, K::Static, "sec", 490, 220, 20, 8, 0},
    {IDC_MONITOR_SEC_1, K::Edit, nullptr, 125, 215, 55, 12, kEditStyle},
    {-1, K::Static, "sec", 185, 220, 25, 8, 0},
    {IDC_LOCK_2, K::AutoCheckBox, "Lock", 355, 185, 40, 10, WS_TABSTOP},
    {IDC_LOCK_1, K::AutoCheckBox, "Lock", 40, 185, 35, 10, WS_TABSTOP},
    {-1, K::Static, "SID", 85, 185, 25, 8, 0},
    {IDC_UPLOAD_FROM_TQ5MD, K::PushButton, "Upload from TQ5MD", 245, 110, 75, 20, WS_TABSTOP},
    {IDC_DOWNLOAD_TO_TQ5MD, K::PushButton, "Download to TQ5MD", 245, 140, 75, 20, WS_TABSTOP},
    // Last, and a static text: it takes no focus and leaves the tab order as it is.
    {IDC_MODULE_STATUS, K::Static, nullptr, 20, 266, 530, 10, SS_NOPREFIX},
};

// Ids 1 and 2 are IDOK and IDCANCEL, so Enter and Escape reach these buttons. The device list
// leaves out LBS_SORT, so devices keep the order they are added in. LBS_USETABSTOPS expands tab
// characters in an item into columns.
constexpr ControlTemplate kPortSetupControls[] = {
    {1, K::DefPushButton, "OK", 175, 5, 50, 14, WS_TABSTOP},
    {2, K::PushButton, "Cancel", 175, 22, 50, 14, WS_TABSTOP},
    {IDC_PORT_NUMBER, K::Edit, nullptr, 100, 15, 35, 12, kEditStyle},
    {-1, K::Static, "Enter com port number", 10, 15, 80, 10, WS_GROUP},
    {IDC_DEVICES_FOUND, K::Static, "Devices found:", 10, 42, 160, 10, 0},
    {IDC_DEVICE_LIST, K::ListBox, nullptr, 10, 53, 215, 62,
     LBS_NOTIFY | LBS_USETABSTOPS | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
    {IDC_DEVICE_NOTE, K::Static, "", 10, 118, 215, 40, SS_NOPREFIX},
};

// The progress bars have no WS_TABSTOP, so Tab goes through the read-only edits in array order:
// the system version, then firmware, mode and frequency, each Tuner 1's before Tuner 2's.
// PBS_SMOOTH draws each bar as one continuous fill.
constexpr ControlTemplate kInfoControls[] = {
    {1, K::DefPushButton, "EXIT", 75, 290, 50, 14, WS_TABSTOP},
    {-1, K::GroupBox, "System", 15, 5, 175, 55, 0},
    {-1, K::Static, "Version", 25, 25, 75, 10, SS_RIGHT},
    {IDC_SYSTEM_VERSION, K::Edit, nullptr, 105, 25, 70, 15, kInfoEditStyle},
    {IDC_FIRMWARE_1, K::Edit, nullptr, 105, 85, 70, 15, kInfoEditStyle},
    {IDC_FIRMWARE_2, K::Edit, nullptr, 100, 195, 70, 15, kInfoEditStyle},
    {-1, K::GroupBox, "Tuner 2", 15, 180, 175, 105, 0},
    {IDC_MODE_1, K::Edit, nullptr, 105, 105, 70, 15, kInfoEditStyle},
    {IDC_MODE_2, K::Edit, nullptr, 100, 215, 70, 15, kInfoEditStyle},
    {-1, K::GroupBox, "Tuner 1", 15, 65, 175, 105, 0},
    {-1, K::Static, "Firmware Version", 25, 85, 75, 10, SS_RIGHT},
    {-1, K::Static, "Current Mode", 25, 105, 75, 10, SS_RIGHT},
    {IDC_LEVEL_1, K::Progress, nullptr, 105, 125, 70, 15, PBS_SMOOTH | WS_BORDER},
    {IDC_LEVEL_2, K::Progress, nullptr, 100, 240, 70, 15, PBS_SMOOTH | WS_BORDER},
    {IDC_FREQUENCY_1, K::Edit, nullptr, 105, 145, 70, 15, kInfoEditStyle},
    {IDC_FREQUENCY_2, K::Edit, nullptr, 100, 260, 70, 15, kInfoEditStyle},
    {-1, K::Static, "Current Signal Level", 25, 125, 75, 10, SS_RIGHT},
    {-1, K::Static, "Tuned Frequency", 25, 145, 75, 10, SS_RIGHT},
    {-1, K::Static, "Firmware Version", 20, 195, 75, 10, SS_RIGHT},
    {-1, K::Static, "Current Mode", 20, 215, 75, 10, SS_RIGHT},
    {-1, K::Static, "Current Signal Level", 20, 240, 75, 10, SS_RIGHT},
    {-1, K::Static, "Tuned Frequency", 20, 260, 75, 10, SS_RIGHT},
    // Added under everything else, out of the tab order: says when the values are not current.
    {IDC_LINE_NOTE, K::Static, "", 15, 308, 175, 10, SS_NOPREFIX},
};

// Every message of the status line, newest first, with its time: read with the keyboard.
constexpr ControlTemplate kModuleMessagesControls[] = {
    {-1, K::Static, "Messages, newest first", 7, 7, 200, 8, 0},
    {IDC_MESSAGE_LIST, K::ListBox, nullptr, 7, 18, 306, 120,
     LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP},
    {1, K::DefPushButton, "OK", 263, 143, 50, 14, WS_TABSTOP},
};

// The signal monitor: both tuners side by side, each with its values, its radio text and its
// plot, and the interval, Pause, Save as CSV and Close along the bottom.
constexpr DWORD kMonitorText = SS_NOPREFIX;
// SS_OWNERDRAW statics paint nothing themselves; the level gauges and plots appear only when their
// owner handles WM_DRAWITEM. The ampersands make Alt+P and Alt+S access keys. CBS_DROPDOWNLIST
// lets the interval be picked but not typed. Close has IDCANCEL, so Escape closes the monitor.
constexpr ControlTemplate kMonitorControls[] = {
    {-1, K::GroupBox, "Tuner 1", 7, 4, 230, 192, BS_CENTER},
    {IDC_MON_LEVEL_1, K::Static, nullptr, 15, 16, 58, 42, SS_OWNERDRAW},
    {IDC_MON_FREQUENCY_1, K::Static, "", 80, 18, 150, 10, kMonitorText},
    {IDC_MON_MODE_1, K::Static, "", 80, 31, 150, 10, kMonitorText},
    {IDC_MON_LABEL_1, K::Static, "", 80, 44, 150, 10, kMonitorText},
    {IDC_MON_RADIO_TEXT_1, K::Static, "", 15, 58, 215, 18, kMonitorText},
    {IDC_MON_PLOT_1, K::Static, nullptr, 15, 78, 215, 96, SS_OWNERDRAW},
    {IDC_MON_STATS_1, K::Static, "", 15, 179, 215, 10, kMonitorText},
    {-1, K::GroupBox, "Tuner 2", 243, 4, 230, 192, BS_CENTER},
    {IDC_MON_LEVEL_2, K::Static, nullptr, 251, 16, 58, 42, SS_OWNERDRAW},
    {IDC_MON_FREQUENCY_2, K::Static, "", 316, 18, 150, 10, kMonitorText},
    {IDC_MON_MODE_2, K::Static, "", 316, 31, 150, 10, kMonitorText},
    {IDC_MON_LABEL_2, K::Static, "", 316, 44, 150, 10, kMonitorText},
    {IDC_MON_RADIO_TEXT_2, K::Static, "", 251, 58, 215, 18, kMonitorText},
    {IDC_MON_PLOT_2, K::Static, nullptr, 251, 78, 215, 96, SS_OWNERDRAW},
    {IDC_MON_STATS_2, K::Static, "", 251, 179, 215, 10, kMonitorText},
    {-1, K::Static, "Interval", 7, 205, 30, 8, 0},
    {IDC_MON_INTERVAL, K::ComboBox, nullptr, 38, 203, 45, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {IDC_MON_PAUSE, K::PushButton, "&Pause", 90, 202, 50, 14, WS_TABSTOP},
    {IDC_MON_SAVE_CSV, K::PushButton, "&Save as CSV\u2026", 145, 202, 65, 14, WS_TABSTOP},
    {IDC_MON_STATUS, K::Static, "", 216, 205, 202, 8, kMonitorText},
    {2, K::PushButton, "Close", 423, 202, 50, 14, WS_TABSTOP},
};

// Deduces an array's length at compile time, so every count in the tables below follows its array
// when entries are added or removed.
template <typename T, int N> constexpr int Count(const T (&)[N]) { return N; }

// Only the panel names a menu, IDR_MENU; the other dialogs pass 0.
constexpr DialogTemplate kDialogs[] = {
    {IDD_ABOUTBOX, "About TQ5M", 235, 55, "MS Sans Serif", 8, false, 0, kAboutControls,
     Count(kAboutControls)},
    {IDD_TUNERHOST_DIALOG, "Corvane TQ5M", 561, 282, "MS Sans Serif", 8, true, IDR_MENU, kPanelControls,
     Count(kPanelControls)},
    {IDD_PORT_SETUP, "Serial Port Setup", 232, 162, "MS Sans Serif", 8, false, 0, kPortSetupControls,
     Count(kPortSetupControls), true},
    {IDD_INFO, "Information", 202, 322, "MS Sans Serif", 8, false, 0, kInfoControls, Count(kInfoControls)},
    {IDD_MODULE_MESSAGES, "Module Messages", 320, 164, "MS Sans Serif", 8, false, 0, kModuleMessagesControls,
     Count(kModuleMessagesControls)},
    {IDD_SIGNAL_MONITOR, "Signal Monitor", 480, 222, "MS Sans Serif", 8, true, 0, kMonitorControls,
     Count(kMonitorControls)},
};

// Entries at 0 open a top-level menu, and the entries at 1 after them fill it; an entry with no
// text and command 0 stands between groups. Access letters stay distinct within each menu, such as
// I, D, U, E, F, M and S under Tuner.
constexpr MenuTemplateItem kMenuItems[] = {
    {0, "&Project", 0},
    {1, "&New", ID_PROJECT_NEW},
    {1, "&Open", ID_PROJECT_OPEN},
    {1, "&Save", ID_PROJECT_SAVE},
    {1, "Save &As", ID_PROJECT_SAVE_AS},
    {1, nullptr, 0},
    {1, "&Exit", ID_PROJECT_EXIT},
    {1, nullptr, 0},
    {0, "&Tuner", 0},
    {1, "&Information", ID_TUNER_INFORMATION},
    {1, nullptr, 0},
    {1, "&Download Project <--", ID_TUNER_DOWNLOAD_PROJECT},
    {1, "&Upload Project -->", ID_TUNER_UPLOAD_PROJECT},
    {1, "&Erase Project", ID_TUNER_ERASE_PROJECT},
    {1, nullptr, 0},
    {1, "&Factory Default", ID_TUNER_FACTORY_DEFAULT},
    {1, nullptr, 0},
    {1, "&Module Messages", ID_TUNER_MODULE_MESSAGES},
    {1, nullptr, 0},
    {1, "&Signal Monitor", ID_TUNER_SIGNAL_MONITOR},
    {0, "&Settings", 0},
    {1, "&Serial Port", ID_SETTINGS_SERIAL_PORT},
    {0, "&Help", 0},
    {1, "&About", ID_HELP_ABOUT},
};

constexpr MenuTemplate kMenus[] = {{IDR_MENU, kMenuItems, Count(kMenuItems)}};

// The About item names an older product on purpose: it is string 101 as the program has always shipped it.
constexpr StringResource kStrings[] = {{IDS_ABOUTBOX, "&About Bivox..."}};

// Shared by both pictures. The banner's bars repeat the amber values as literals with a fourth
// component, so changing kAmber leaves the bars as they are.
constexpr PictureColor kNavy = {0x1f, 0x3a, 0x5f};
constexpr PictureColor kAmber = {0xf2, 0xb1, 0x34};

// A receiver face with two tuning arcs: the program's icon.
void DrawIcon(CPictureCanvas& canvas, int w, int h)
{
    // Rectangles are x, y, width and height, as the arc squares below show; this one is inset 1
    // from each edge.
    canvas.FillRoundedRect({1, 1, w - 2.0, h - 2.0}, 5, kNavy);
    // For the 32 by 32 icon, the centre is at (9.6, 22.4).
    const PicturePoint centre = {w * 0.3, h * 0.7};
    for (int r = 1; r <= 3; ++r) {
        // The radii are 5.76, 11.52 and 17.28 at width 32. Each arc's square is centred on the
        // same point, so the three arcs are concentric around the dot.
        const double radius = w * 0.18 * r;
        canvas.StrokeArc({centre.x - radius, centre.y - radius, 2 * radius, 2 * radius}, 0, 90, 2.5, kAmber);
    }
    canvas.FillEllipse(centre, w * 0.07, w * 0.07, kAmber);
}

// The panel's banner: the product's name over a dark gradient with a band of level bars.
void DrawBanner(CPictureCanvas& canvas, int w, int h)
{
    canvas.FillGradient({0, 0, double(w), double(h)}, {0, 0}, {0x10, 0x24, 0x3e}, {double(w), double(h)},
                        {0x2c, 0x5a, 0x8a});
    // Draws 24 bars, 4 wide at a step of 6, from 150 before the right edge to 8 before it; at
    // width 505 they span 355 to 497.
    for (int i = 0; i < 24; ++i) {
        // Heights run from 6 to 28 and are the same on every draw: i = 1 gives 6 + 7 = 13, and i =
        // 2 gives 6 + 14 = 20.
        const int barHeight = 6 + (i * 7919 % 23);
        // Each bar's bottom sits 10 above the banner's bottom (67 at height 77). The fourth colour
        // component rises from 90 to 228 along the bars.
        canvas.FillRect({w - 150.0 + i * 6, double(h - 10 - barHeight), 4, double(barHeight)},
                        {0xf2, 0xb1, 0x34, static_cast<std::uint8_t>(90 + 6 * i)});
    }
    // The title box stops 180 before the right edge, clear of the bars that begin at 150. At
    // height 77 it is 46 high, and its size argument is 30.
    canvas.DrawText({18, 4, w - 180.0, double(h * 3 / 5)}, "Corvane TQ5MD", h * 2 / 5, true,
                    {0xff, 0xff, 0xff});
    // The subtitle sits under the title: at height 77 it starts at y 46, with height 24 and size
    // argument 12.
    canvas.DrawText({20, double(h * 3 / 5), w - 180.0, double(h * 2 / 5 - 6)},
                    "Dual DAB+ / FM tuner module  \u00b7  control panel", h / 6, false, {0xd8, 0xe4, 0xf0});
}

// DrawIcon and DrawBanner derive every position from w and h, so the worked numbers above for
// width 32 and for 505 by 77 follow from these sizes.
constexpr PictureResource kPictures[] = {
    {IDR_MAINFRAME, 32, 32, DrawIcon},
    {IDB_BANNER, 505, 77, DrawBanner},
};

constexpr ResourceTable kResources = {kDialogs, Count(kDialogs), kMenus,    Count(kMenus),
                                      kStrings, Count(kStrings), kPictures, Count(kPictures)};

} // namespace

// Returns a constant with static storage, so the reference stays valid for the whole run.
const ResourceTable& ProgramResources() { return kResources; }
