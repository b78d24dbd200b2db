// CScannerDialog: the program's main dialog (template IDD_MAIN): its bound controls, its
// message map, its initialisation and the window's own handlers. The handlers of the Go,
// Options, Exit and Make log file buttons live in DialogCommands.cpp, those of the drive
// list and the folder tree in TreeHandlers.cpp.
//
// The bound control members are public: the scan run, the cure pass and the selection code
// reach the dialog's controls through them (or by number through GetDlgItem).
#pragma once

#include <string>

#include "platform/ui/Controls.h"

class CScannerDialog : public CDialog {
public:
    explicit CScannerDialog(CWnd* parent = nullptr);
    ~CScannerDialog() override;

    const MessageMap* GetMessageMap() const override;

    // Bound in DoDataExchange in this order.
    CButton m_exit;            // IDC_EXIT 1001: "Exit" or "Reset"
    CListCtrl m_results;       // IDC_RESULTS 1047
    CProgressCtrl m_progress;  // IDC_PROGRESS 1025
    CComboBox m_drive;         // IDC_DRIVE 1020
    CTreeCtrl m_tree;          // IDC_TREE 1023
    CListCtrl m_selection;     // IDC_SELECTION 1018 (hidden)
    CButton m_go;              // IDC_GO 1002: "Go", "Stop" or "Heal"
    CButton m_options;         // IDC_OPTIONS 1008: "Options  -->" or "<--  Done"
    std::string m_logName;     // IDC_LOG_NAME 1004, by text exchange
    HICON m_hIcon = nullptr;   // IDR_MAINICON 128

    bool OnInitDialog() override;

    // Message-map handlers, in the order of the map.
    void OnSysCommand(unsigned id, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnGo();
    void OnOptions();
    void OnExit();
    void OnTimer(unsigned id);
    void OnSelchangeDrive();
    void OnKeydownTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnRclickTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDblclkTree(NMHDR* pNMHDR, LRESULT* pResult);
    void OnMakeLog();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};
