// Resource numbers: dialog templates, controls, icons, strings and commands.
#pragma once

// Dialog templates
constexpr int IDD_ABOUT = 100;
constexpr int IDD_MAIN = 102;

// Strings
constexpr int IDS_ABOUT = 101;

// Icons
constexpr int IDR_MAINICON = 128;
constexpr int IDI_STATE_FIRST = 132;  // 132..138: the seven item-state icons
constexpr int IDI_STATE_LAST = 138;

// System-menu command for the About box
constexpr unsigned IDM_ABOUT = 16;

// Standard commands
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Controls of the main dialog
constexpr int IDC_EXIT = 1001;
constexpr int IDC_GO = 1002;
constexpr int IDC_LOG_NAME = 1004;
constexpr int IDC_OPTIONS = 1008;
constexpr int IDC_SELECTION = 1018;
constexpr int IDC_DRIVE = 1020;
constexpr int IDC_TREE = 1023;
constexpr int IDC_PROGRESS = 1025;
constexpr int IDC_APPEND = 1026;
constexpr int IDC_OVERWRITE = 1027;
constexpr int IDC_MAKE_LOG = 1039;
constexpr int IDC_RESULTS = 1047;
constexpr int IDC_CURABLE_NONE = 1048;
constexpr int IDC_CURABLE_HEAL = 1049;
constexpr int IDC_CURABLE_KILL = 1050;
constexpr int IDC_INCURABLE_NONE = 1051;
constexpr int IDC_INCURABLE_KILL = 1052;

// The caption ticker's window timer
constexpr unsigned TICKER_TIMER_ID = 100;
