// Numbers of the program's resources, controls and commands.
#pragma once

// Dialogs, menu, strings, pictures.
constexpr int IDD_ABOUTBOX = 100;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDD_TUNERHOST_DIALOG = 102;
constexpr int IDD_PORT_SETUP = 129;
constexpr int IDR_MAINFRAME = 136;
constexpr int IDB_BANNER = 138;
constexpr int IDR_MENU = 141;
constexpr int IDD_INFO = 142;
constexpr int IDD_MODULE_MESSAGES = 143;
constexpr int IDD_SIGNAL_MONITOR = 144;

// Controls of the panel.
constexpr int IDC_SERVICES_1 = 1000;
constexpr int IDC_SERVICES_2 = 1001;
constexpr int IDC_REFRESH_SERVICES = 1005;
constexpr int IDC_LOCK_1 = 1092;
constexpr int IDC_RF_DEBOUNCE_1 = 1094;
constexpr int IDC_MONITOR_DLS_1 = 1096;
constexpr int IDC_LOG_DLS_1 = 1101;
constexpr int IDC_SID_1 = 1102;
constexpr int IDC_LOCK_2 = 1104;
constexpr int IDC_RF_DEBOUNCE_2 = 1106;
constexpr int IDC_MONITOR_SEC_2 = 1107;
constexpr int IDC_MONITOR_DLS_2 = 1108;
constexpr int IDC_MONITOR_SEC_1 = 1109;
constexpr int IDC_UPLOAD_FROM_TQ5MD = 1110;
constexpr int IDC_DOWNLOAD_TO_TQ5MD = 1111;
constexpr int IDC_LOG_DLS_2 = 1113;
constexpr int IDC_SID_2 = 1114;
// The status line under both tuners: the module's latest error reply and when it came.
constexpr int IDC_MODULE_STATUS = 1120;
// Under the Information dialog's controls: whether its values are current.
constexpr int IDC_LINE_NOTE = 1121;
// The Module Messages list.
constexpr int IDC_MESSAGE_LIST = 1122;

// Controls of the port setup and Information dialogs.
constexpr int IDC_PORT_NUMBER = 1026;
constexpr int IDC_DEVICES_FOUND = 1027;
constexpr int IDC_DEVICE_LIST = 1028;
constexpr int IDC_DEVICE_NOTE = 1029;
constexpr int IDC_LEVEL_1 = 1070;
constexpr int IDC_LEVEL_2 = 1071;
constexpr int IDC_SYSTEM_VERSION = 1080;
constexpr int IDC_FIRMWARE_1 = 1081;
constexpr int IDC_FIRMWARE_2 = 1082;
constexpr int IDC_MODE_1 = 1087;
constexpr int IDC_MODE_2 = 1088;
constexpr int IDC_FREQUENCY_1 = 1089;
constexpr int IDC_FREQUENCY_2 = 1090;

// Controls of the signal monitor, Tuner 1's then Tuner 2's where there are two.
constexpr int IDC_MON_LEVEL_1 = 1130;
constexpr int IDC_MON_LEVEL_2 = 1131;
constexpr int IDC_MON_FREQUENCY_1 = 1132;
constexpr int IDC_MON_FREQUENCY_2 = 1133;
constexpr int IDC_MON_MODE_1 = 1134;
constexpr int IDC_MON_MODE_2 = 1135;
constexpr int IDC_MON_LABEL_1 = 1136;
constexpr int IDC_MON_LABEL_2 = 1137;
constexpr int IDC_MON_PLOT_1 = 1138;
constexpr int IDC_MON_PLOT_2 = 1139;
constexpr int IDC_MON_STATS_1 = 1140;
constexpr int IDC_MON_STATS_2 = 1141;
constexpr int IDC_MON_INTERVAL = 1142;
constexpr int IDC_MON_PAUSE = 1143;
constexpr int IDC_MON_SAVE_CSV = 1144;
constexpr int IDC_MON_STATUS = 1145;
constexpr int IDC_MON_RADIO_TEXT_1 = 1146;
constexpr int IDC_MON_RADIO_TEXT_2 = 1147;

// Menu commands.
constexpr unsigned ID_PROJECT_OPEN = 32771;
constexpr unsigned ID_PROJECT_SAVE = 32772;
constexpr unsigned ID_PROJECT_SAVE_AS = 32773;
constexpr unsigned ID_TUNER_INFORMATION = 32774;
constexpr unsigned ID_TUNER_FACTORY_DEFAULT = 32777;
constexpr unsigned ID_TUNER_DOWNLOAD_PROJECT = 32778;
constexpr unsigned ID_SETTINGS_SERIAL_PORT = 32779;
constexpr unsigned ID_PROJECT_EXIT = 32780;
constexpr unsigned ID_HELP_ABOUT = 32781;
constexpr unsigned ID_TUNER_UPLOAD_PROJECT = 32783;
constexpr unsigned ID_PROJECT_NEW = 32784;
constexpr unsigned ID_TUNER_ERASE_PROJECT = 32785;
constexpr unsigned ID_TUNER_MODULE_MESSAGES = 32786;
constexpr unsigned ID_TUNER_SIGNAL_MONITOR = 32787;

// The About item of the system menu.
constexpr unsigned IDM_ABOUTBOX = 0x0010;

struct ResourceTable;
// The program's resources, for InstallResources.
const ResourceTable& ProgramResources();
