// CScannerDialog: construction, data exchange, the message map, the initialisation and the
// window's own handlers (system menu, painting while minimised, the ticker's timer).
#include "app/ScannerDialog.h"

#include <string>

#include "app/AboutBox.h"
#include "app/CaptionTicker.h"
#include "app/DriveList.h"
#include "app/ProgramDialogs.h"
#include "app/StateImageList.h"
#include "app/WindowSize.h"
#include "res/StringTable.h"
#include "res/Resource.h"
#include "signatures/SignatureList.h"

#include "scan/ChunkReader.h"
#include "scan/TheSignatureMatcher.h"
#include "selection/FolderTree.h"

CScannerDialog::CScannerDialog(CWnd* parent) : CDialog(ProgramDialog(IDD_MAIN), parent) {
    m_logName.clear();
    m_hIcon = LoadIconResource(IDR_MAINICON);
}

CScannerDialog::~CScannerDialog() = default;

void CScannerDialog::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EXIT, m_exit);
    DDX_Control(pDX, IDC_RESULTS, m_results);
    DDX_Control(pDX, IDC_PROGRESS, m_progress);
    DDX_Control(pDX, IDC_DRIVE, m_drive);
    DDX_Control(pDX, IDC_TREE, m_tree);
    DDX_Control(pDX, IDC_SELECTION, m_selection);
    DDX_Control(pDX, IDC_GO, m_go);
    DDX_Control(pDX, IDC_OPTIONS, m_options);
    DDX_Text(pDX, IDC_LOG_NAME, m_logName);
}

const MessageMap* CScannerDialog::GetMessageMap() const {
    static const MessageMap map{
        MapSysCommand(&CScannerDialog::OnSysCommand),
        MapPaint(&CScannerDialog::OnPaint),
        MapQueryDragIcon(&CScannerDialog::OnQueryDragIcon),
        MapCommand(BN_CLICKED, IDC_GO, &CScannerDialog::OnGo),
        MapCommand(BN_CLICKED, IDC_OPTIONS, &CScannerDialog::OnOptions),
        MapCommand(BN_CLICKED, IDC_EXIT, &CScannerDialog::OnExit),
        MapTimer(&CScannerDialog::OnTimer),
        MapCommand(CBN_SELCHANGE, IDC_DRIVE, &CScannerDialog::OnSelchangeDrive),
        MapNotify(TVN_KEYDOWN, IDC_TREE, &CScannerDialog::OnKeydownTree),
        MapNotify(NM_RCLICK, IDC_TREE, &CScannerDialog::OnRclickTree),
        MapNotify(NM_DBLCLK, IDC_TREE, &CScannerDialog::OnDblclkTree),
        MapCommand(BN_CLICKED, IDC_MAKE_LOG, &CScannerDialog::OnMakeLog),
    };
    return &map;
}

bool CScannerDialog::OnInitDialog() {
    // 1. The base: the template's drive entries are in place; the log name goes to its edit.
    CDialog::OnInitDialog();

    // 2. The About item at the end of the system menu.
    if (CMenu* sysMenu = GetSystemMenu(false)) {
        const std::string about = LoadResString(IDS_ABOUT);
        if (!about.empty()) {
            sysMenu->AppendMenu(MF_SEPARATOR);
            sysMenu->AppendMenu(MF_STRING, IDM_ABOUT, about);
        }
    }

    // 3. The window's big and small icon.
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    // 4. The state image list: icons 132..138 become images 0..6.
    CImageList& states = TheStateImageList();
    states.Create(16, 16, ILC_COLOR4, 0, 7);
    for (int id = IDI_STATE_FIRST; id <= IDI_STATE_LAST; ++id) states.Add(LoadIconResource(id));

    // 5. Shared by the selection list (small icons) and the folder tree (normal).
    m_selection.SetImageList(&states, LVSIL_SMALL);
    m_tree.SetImageList(&states, TVSIL_NORMAL);

    // 6. The default actions and log mode.
    CheckRadioButton(IDC_CURABLE_NONE, IDC_CURABLE_KILL, IDC_CURABLE_HEAL);
    CheckRadioButton(IDC_INCURABLE_NONE, IDC_INCURABLE_KILL, IDC_INCURABLE_KILL);
    CheckRadioButton(IDC_APPEND, IDC_OVERWRITE, IDC_OVERWRITE);

    // 7. The signature list; initialisation goes on either way.
    const bool opened = LoadSignatures() != 1;
    if (!opened) ShowTickerMessage("Error while opening signature-file");
    if (opened && TheSignatureList().count <= 0) ShowTickerMessage("No signatures in signature-file");
    CompileTheSignatureMatcher();
    // A signature not shorter than the scan's chunk can be missed wherever it stands: say so
    // rather than let the user trust a scan that cannot find it.
    if (opened && !UnfindableSignatures(TheSignatureMatcher(), kScanChunkSize).empty())
        ShowTickerMessage("Signature too long for the scan");

    // 8. The drive list: one "[-x-]" entry per drive (app/posix/ or app/win32/).
    FillDriveList(*this, m_drive);

    // 9. Entry 1 selected (the first when there are fewer than two; none when empty), and
    //    its drive prefix: the letter at index 2 and ":\".
    const int count = m_drive.GetCount();
    std::string prefix;
    if (count > 0) {
        const int index = count >= 2 ? 1 : 0;
        m_drive.SetCurSel(index);
        const std::string text = m_drive.GetLBText(index);
        if (text.size() > 2) {
            prefix += text[2];
            prefix += ":\\";
        }
    }

    // 10. The first level of the folder tree.
    if (!prefix.empty()) FillTreeLevel(prefix, m_tree, TVI_ROOT);

    // 11. The list columns.
    m_results.InsertColumn(0, "FileName", 190);
    m_results.InsertColumn(1, "Event", 129);
    m_selection.InsertColumn(0, "FileName", 159);

    // 12. The narrow size, options panel outside the window.
    SetOuterSize(kNarrowWidth, kWindowHeight);

    // 13. The focus goes to the first control with a tab stop.
    return true;
}

void CScannerDialog::OnSysCommand(unsigned id, LPARAM lParam) {
    if ((id & 0xFFF0) == IDM_ABOUT) {
        CAboutBox about;
        about.DoModal();
    } else {
        CDialog::OnSysCommand(id, lParam);
    }
}

void CScannerDialog::OnPaint() {
    if (IsIconic()) {
        // The window system draws a minimised window from its icon; this paints the same
        // icon centred when a paint of the minimised window does reach us.
        CPaintDC dc(this);
        dc.EraseIconBackground();
        const int cxIcon = GetSystemMetrics(SM_CXICON);
        const int cyIcon = GetSystemMetrics(SM_CYICON);
        const CRect rect = GetClientRect();
        const int x = (rect.Width() - cxIcon + 1) / 2;
        const int y = (rect.Height() - cyIcon + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CScannerDialog::OnQueryDragIcon() { return m_hIcon; }

void CScannerDialog::OnTimer(unsigned id) {
    TickerTick(*this);
    CDialog::OnTimer(id);
}
