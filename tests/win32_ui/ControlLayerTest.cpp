// The Win32 control layer under Wine: dialogs built by the platform from the templates, the
// real controls with the templates' styles, the layer's classes read back with Win32's own
// messages, window timers, calls across threads, the system menu, painting while minimised
// and the keys and clicks the dialog's handlers bind.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/File.h"
#include "platform/ui/Controls.h"
#include "platform/win32/ui/DirList.h"
#include "platform/win32/ui/Native.h"
#include "platform/win32/ui/WndCore.h"
#include "res/Resource.h"
#include "res/Templates.h"
#include "tests/win32_ui/Win32Readback.h"

namespace {

// ---- a test dialog with one control of every kind ----

constexpr int kButton = 10, kEdit = 11, kCheck = 12, kRadioA1 = 20, kRadioA2 = 21, kRadioB1 = 22,
              kRadioB2 = 23, kCombo = 30, kTree = 31, kList = 32, kProgress = 33;
constexpr unsigned kAboutCommand = 16;

using K = ControlKind;
constexpr std::array<DialogItemTemplate, 13> kItems{{
    {K::PushButton, kButton, "Push", 5, 5, 50, 14, ts::TabStop},
    {K::Edit, kEdit, "", 60, 5, 60, 12, ts::Border | ts::TabStop},
    {K::CheckBox, kCheck, "Check", 5, 25, 50, 8, ts::TabStop},
    {K::RadioButton, kRadioA1, "A1", 5, 40, 30, 8, ts::Group},
    {K::RadioButton, kRadioA2, "A2", 40, 40, 30, 8, 0},
    {K::GroupBox, -1, "Frame", 0, 35, 200, 40, 0},
    {K::RadioButton, kRadioB1, "B1", 5, 55, 30, 8, ts::Group},
    {K::RadioButton, kRadioB2, "B2", 40, 55, 30, 8, 0},
    {K::ComboBox, kCombo, "", 125, 5, 50, 60, ts::DropDownList | ts::Unsorted | ts::TabStop},
    {K::TreeView, kTree, "", 5, 80, 100, 80, ts::HasLines | ts::Border | ts::TabStop | ts::Group},
    {K::ListView, kList, "", 110, 80, 100, 80, ts::ReportView | ts::Border},
    {K::Progress, kProgress, "", 215, 80, 10, 80, ts::Vertical | ts::Smooth},
    {K::PushButton, 1, "OK", 180, 5, 40, 14, ts::TabStop},
}};
constexpr std::array<std::pair<int, const char*>, 2> kComboEntries{{{kCombo, "x"}, {kCombo, "y"}}};
const DialogTemplate kTestTemplate{900,
                                   "Layer test",
                                   240,
                                   170,
                                   ws::Popup | ws::Caption | ws::SysMenu | ws::ThickFrame | ws::MinimizeBox,
                                   "MS Sans Serif",
                                   8,
                                   kItems,
                                   kComboEntries};

struct Event {
    std::string what;
    int id = 0;
    unsigned value = 0;
    bool iconic = false;
};

class CTestDialog : public CDialog {
public:
    explicit CTestDialog(const DialogTemplate& t = kTestTemplate) : CDialog(t) {}
    std::vector<Event> events;
    HICON icon = nullptr;
    std::function<void(CTestDialog&)> onInit;
    std::function<void(CTestDialog&)> onTimer;
    LRESULT keyResult = 1;

    bool OnInitDialog() override {
        CDialog::OnInitDialog();
        if (onInit) onInit(*this);
        return true;
    }
    const MessageMap* GetMessageMap() const override {
        static const MessageMap map{
            MapSysCommand(&CTestDialog::OnSysCommand),
            MapPaint(&CTestDialog::OnPaint),
            MapQueryDragIcon(&CTestDialog::OnQueryDragIcon),
            MapTimer(&CTestDialog::OnTimer),
            MapCommand(BN_CLICKED, kButton, &CTestDialog::OnButton),
            MapCommand(CBN_SELCHANGE, kCombo, &CTestDialog::OnSelchange),
            MapNotify(TVN_KEYDOWN, kTree, &CTestDialog::OnKeydownTree),
            MapNotify(NM_RCLICK, kTree, &CTestDialog::OnRclickTree),
            MapNotify(NM_DBLCLK, kTree, &CTestDialog::OnDblclkTree),
        };
        return &map;
    }
    void OnSysCommand(unsigned id, LPARAM lParam) {
        if ((id & 0xFFF0) == kAboutCommand)
            events.push_back({"about", 0, id});
        else
            CDialog::OnSysCommand(id, lParam);
    }
    void OnPaint() {
        if (IsIconic()) {
            CPaintDC dc(this);
            dc.EraseIconBackground();
            const bool drawn = dc.DrawIcon(0, 0, icon);
            events.push_back({drawn ? "paint-icon" : "paint-icon-failed", 0, 0, true});
        } else {
            CDialog::OnPaint();
        }
    }
    HCURSOR OnQueryDragIcon() { return icon; }
    void OnTimer(unsigned id) {
        events.push_back({"timer", 0, id});
        if (onTimer) onTimer(*this);
    }
    void OnButton() {
        events.push_back({"button", kButton});
        if (throwOnButton) throw CFileException(CFileException::accessDenied, 13, "c:\\GAMES\\RUN.EXE");
    }
    bool throwOnButton = false;
    void OnSelchange() { events.push_back({"selchange", kCombo}); }
    void OnKeydownTree(NMHDR* hdr, LRESULT* result) {
        const auto* key = reinterpret_cast<const NMTVKEYDOWN*>(hdr);
        events.push_back({"keydown", hdr->idFrom, key->wVKey});
        *result = keyResult;
    }
    void OnRclickTree(NMHDR* hdr, LRESULT* result) {
        events.push_back({"rclick", hdr->idFrom, hdr->hwndFrom == GetDlgItem(kTree) ? 1u : 0u});
        *result = 0;
    }
    void OnDblclkTree(NMHDR* hdr, LRESULT* result) {
        events.push_back({"dblclk", hdr->idFrom});
        *result = 0;
    }
    int Count(const std::string& what) const {
        int n = 0;
        for (const Event& e : events) n += e.what == what ? 1 : 0;
        return n;
    }
};

// The window behind a handle: its HWND, which the backend's core keeps.
void* Hwnd(const CWnd& wnd) { return wnd.Core() ? wnd.Core()->hwnd.load() : nullptr; }
void* Hwnd(const CWnd* wnd) { return wnd != nullptr ? Hwnd(*wnd) : nullptr; }

// A modeless test dialog, shown, destroyed at the end of the test.
struct Shown {
    explicit Shown(CTestDialog& d) : dialog(d) { ok = dialog.Create(); }
    ~Shown() { dialog.DestroyWindow(); }
    CTestDialog& dialog;
    bool ok = false;
    void* hwnd() const { return Hwnd(dialog); }
    void Pump() const { rb::PumpPending(hwnd()); }
    template <class Pred>
    bool PumpUntil(Pred pred) const {
        return rb::PumpUntil(
            hwnd(), [](void* p) { return (*static_cast<Pred*>(p))(); }, &pred);
    }
};
}  // namespace

// ---- the templates' controls ----

TEST(Win32Template, MainDialogControlsHaveTheTemplatesClassesAndStyles) {
    const DialogTemplate* main = nullptr;
    for (const DialogTemplate* t : ProgramDialogTemplates())
        if (t->id == IDD_MAIN) main = t;
    ASSERT_NE(main, nullptr);
    CTestDialog dialog(*main);
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);

    struct Row {
        int id;
        const char* cls;
        std::vector<const char*> set;
        std::vector<const char*> clear;
    };
    // One row per control number of the main template; the values are the platform's.
    const std::vector<Row> rows{
        {IDC_EXIT, "Button", {"WS_TABSTOP", "WS_VISIBLE"}, {"WS_DISABLED"}},
        {IDC_GO, "Button", {"WS_TABSTOP"}, {"WS_DISABLED"}},
        {IDC_LOG_NAME, "Edit", {"WS_BORDER", "ES_AUTOHSCROLL", "WS_DISABLED"}, {"WS_TABSTOP"}},
        {IDC_OPTIONS, "Button", {"WS_TABSTOP"}, {}},
        {IDC_SELECTION, "SysListView32", {"LVS_REPORT", "WS_BORDER", "WS_TABSTOP"}, {"WS_VISIBLE"}},
        {IDC_DRIVE, "ComboBox", {"CBS_DROPDOWNLIST", "WS_TABSTOP"}, {"CBS_SORT"}},
        {IDC_TREE,
         "SysTreeView32",
         {"TVS_HASLINES", "TVS_DISABLEDRAGDROP", "TVS_NOTOOLTIPS", "TVS_FULLROWSELECT", "WS_BORDER",
          "WS_TABSTOP"},
         {"TVS_HASBUTTONS", "TVS_LINESATROOT"}},
        {IDC_PROGRESS, "msctls_progress32", {"PBS_VERTICAL", "PBS_SMOOTH"}, {"WS_TABSTOP"}},
        {IDC_APPEND,
         "Button",
         {"BS_AUTORADIOBUTTON", "WS_GROUP", "BS_LEFTTEXT", "BS_RIGHT", "WS_DISABLED"},
         {}},
        {IDC_OVERWRITE, "Button", {"BS_AUTORADIOBUTTON", "WS_DISABLED"}, {"WS_GROUP"}},
        {IDC_MAKE_LOG, "Button", {"BS_AUTOCHECKBOX"}, {"WS_DISABLED"}},
        {IDC_RESULTS, "SysListView32", {"LVS_REPORT", "WS_BORDER"}, {"WS_TABSTOP"}},
        {IDC_CURABLE_NONE, "Button", {"BS_AUTORADIOBUTTON", "WS_GROUP"}, {}},
        {IDC_CURABLE_HEAL, "Button", {"BS_AUTORADIOBUTTON"}, {"WS_GROUP"}},
        {IDC_CURABLE_KILL, "Button", {"BS_AUTORADIOBUTTON"}, {"WS_GROUP"}},
        {IDC_INCURABLE_NONE, "Button", {"BS_AUTORADIOBUTTON", "WS_GROUP"}, {}},
        {IDC_INCURABLE_KILL, "Button", {"BS_AUTORADIOBUTTON"}, {"WS_GROUP"}},
    };
    for (const Row& row : rows) {
        void* control = rb::Item(shown.hwnd(), row.id);
        ASSERT_NE(control, nullptr) << row.id;
        EXPECT_EQ(rb::ClassName(control), row.cls) << row.id;
        const std::uint32_t style = rb::Style(control);
        for (const char* bit : row.set) {
            if (std::string(bit) == "WS_BORDER") {
                // The dialog's 3-D look turns a child's border into a sunken client edge.
                EXPECT_TRUE((style & rb::StyleBit("WS_BORDER")) != 0 ||
                            (rb::ExStyle(control) & rb::StyleBit("WS_EX_CLIENTEDGE")) != 0)
                    << row.id << " has no border";
                continue;
            }
            ASSERT_NE(rb::StyleBit(bit), 0u) << bit;
            EXPECT_EQ(style & rb::StyleBit(bit), rb::StyleBit(bit)) << row.id << " lacks " << bit;
        }
        for (const char* bit : row.clear)
            EXPECT_EQ(style & rb::StyleBit(bit), 0u) << row.id << " has " << bit;
        // The handle the layer answers is the one of the control's kind, bound to this window.
        ASSERT_NE(dialog.GetDlgItem(row.id), nullptr) << row.id;
        EXPECT_EQ(Hwnd(dialog.GetDlgItem(row.id)), control) << row.id;
    }
    // Button kinds by their type bits; group boxes and the static text by their captions.
    const std::uint32_t typeMask = rb::StyleBit("BS_TYPEMASK");
    EXPECT_EQ(rb::Style(rb::Item(shown.hwnd(), IDC_GO)) & typeMask, rb::StyleBit("BS_PUSHBUTTON"));
    EXPECT_EQ(rb::Style(rb::Item(shown.hwnd(), IDC_MAKE_LOG)) & typeMask, rb::StyleBit("BS_AUTOCHECKBOX"));
    // The window itself: caption, system menu, resizable frame, minimize box, task-bar button.
    const std::uint32_t style = rb::Style(shown.hwnd());
    for (const char* bit : {"WS_POPUP", "WS_CAPTION", "WS_SYSMENU", "WS_THICKFRAME", "WS_MINIMIZEBOX"})
        EXPECT_EQ(style & rb::StyleBit(bit), rb::StyleBit(bit)) << bit;
    EXPECT_EQ(style & rb::StyleBit("WS_MAXIMIZEBOX"), 0u);
    EXPECT_NE(rb::ExStyle(shown.hwnd()) & rb::StyleBit("WS_EX_APPWINDOW"), 0u);
    EXPECT_EQ(rb::Text(shown.hwnd()), "Vomarel");
    EXPECT_EQ(rb::Text(rb::Item(shown.hwnd(), IDC_OPTIONS)), "Options  -->");
}

TEST(Win32Template, ThePlatformConvertsDialogUnitsByTheTemplatesFont) {
    const DialogTemplate* main = nullptr;
    for (const DialogTemplate* t : ProgramDialogTemplates())
        if (t->id == IDD_MAIN) main = t;
    ASSERT_NE(main, nullptr);
    CTestDialog dialog(*main);
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    EXPECT_EQ(rb::DialogFontFace(shown.hwnd()), "MS Sans Serif");
    const rb::Rect client = rb::ClientRect(shown.hwnd());
    const rb::Rect mapped = rb::MapDialogUnits(shown.hwnd(), 0, 0, main->w, main->h);
    EXPECT_EQ(client.right, mapped.right);
    EXPECT_EQ(client.bottom, mapped.bottom);
    int checked = 0;
    for (const DialogItemTemplate& item : main->items) {
        if (item.id == -1) continue;
        // The platform converts the position and the size each on its own.
        const rb::Rect at = rb::MapDialogUnits(shown.hwnd(), item.x, item.y, 0, 0);
        const rb::Rect size = rb::MapDialogUnits(shown.hwnd(), 0, 0, item.w, item.h);
        const rb::Rect got = rb::ControlRect(rb::Item(shown.hwnd(), item.id));
        EXPECT_EQ(got.left, at.left) << item.id;
        EXPECT_EQ(got.top, at.top) << item.id;
        EXPECT_EQ(got.right - got.left, size.right) << item.id;
        // A drop-down list's template height includes its dropped list.
        if (item.kind != ControlKind::ComboBox) {
            EXPECT_EQ(got.bottom - got.top, size.bottom) << item.id;
        }
        ++checked;
    }
    EXPECT_EQ(checked, 17);
}

// ---- the layer's classes, read back from the controls ----

TEST(Win32Controls, ButtonsEditAndComboReadBackFromTheControls) {
    CTestDialog dialog;
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    void* w = shown.hwnd();
    // Text in UTF-8 through the layer, UTF-16 in the control.
    dialog.SetDlgItemText(kEdit,
                          "Gr\xC3\xBC\xC3\x9F"
                          "e \xE2\x82\xAC");
    EXPECT_EQ(rb::WideText(rb::Item(w, kEdit)), u"Grüße €");
    EXPECT_EQ(dialog.GetDlgItemText(kEdit),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x82\xAC");
    // Radio groups as the template makes them; CheckRadioButton within a range only.
    dialog.CheckRadioButton(kRadioA1, kRadioA2, kRadioA2);
    dialog.CheckRadioButton(kRadioB1, kRadioB2, kRadioB1);
    EXPECT_FALSE(rb::Checked(rb::Item(w, kRadioA1)));
    EXPECT_TRUE(rb::Checked(rb::Item(w, kRadioA2)));
    EXPECT_TRUE(rb::Checked(rb::Item(w, kRadioB1)));
    EXPECT_EQ(dialog.GetCheckedRadioButton(kRadioA1, kRadioA2), kRadioA2);
    // A click on an automatic radio button moves the check within its group only.
    rb::Send(rb::Item(w, kRadioB2), 0x00F5 /* BM_CLICK */, 0, 0);
    EXPECT_TRUE(rb::Checked(rb::Item(w, kRadioB2)));
    EXPECT_FALSE(rb::Checked(rb::Item(w, kRadioB1)));
    EXPECT_TRUE(rb::Checked(rb::Item(w, kRadioA2)));
    dialog.CheckDlgButton(kCheck, true);
    EXPECT_TRUE(rb::Checked(rb::Item(w, kCheck)));
    EXPECT_TRUE(dialog.IsDlgButtonChecked(kCheck));
    dialog.GetDlgItem(kEdit)->EnableWindow(false);
    EXPECT_FALSE(rb::Enabled(rb::Item(w, kEdit)));
    // A push button clicked as the user does reaches the map as BN_CLICKED.
    static_cast<CButton*>(dialog.GetDlgItem(kButton))->Click();
    EXPECT_EQ(dialog.Count("button"), 1);
    // The drop-down list: the template's entries, then the layer's.
    auto* combo = static_cast<CComboBox*>(dialog.GetDlgItem(kCombo));
    ASSERT_EQ(combo->GetCount(), 2);
    EXPECT_EQ(combo->GetLBText(1), "y");
    combo->ResetContent();
    EXPECT_EQ(combo->AddString("[-c-]"), 0);
    EXPECT_EQ(combo->AddString("[-a-]"), 1);  // unsorted: appended
    EXPECT_EQ(combo->SetCurSel(1), 1);
    EXPECT_EQ(rb::Send(rb::Item(w, kCombo), 0x0147 /* CB_GETCURSEL */, 0, 0), 1);
    EXPECT_EQ(combo->GetLBText(0), "[-c-]");
    EXPECT_EQ(combo->GetLBText(5), "");
    EXPECT_EQ(combo->SetCurSel(7), CB_ERR);
    EXPECT_TRUE(combo->SetItemTip(0, "/srv"));
    EXPECT_EQ(combo->GetItemTip(0), "/srv");
    EXPECT_FALSE(combo->SetItemTip(2, "x"));
    // Setting the selection from code sends no CBN_SELCHANGE.
    shown.Pump();
    EXPECT_EQ(dialog.Count("selchange"), 0);
}

TEST(Win32Controls, TheDriveListingFillsTheComboBoxWithTheSystemsDrives) {
    CTestDialog dialog;
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    auto* combo = static_cast<CComboBox*>(dialog.GetDlgItem(kCombo));
    combo->SetItemTip(0, "a tip of the template's entry");
    std::string path = "c:";
    ASSERT_TRUE(DlgDirListComboBox(&dialog, path, kCombo, 0, DDL_DRIVES));
    // The template's entries are replaced by one "[-x-]" per drive, c: among them.
    ASSERT_GE(combo->GetCount(), 1);
    bool sawC = false;
    for (int i = 0; i < combo->GetCount(); ++i) {
        const std::string entry = combo->GetLBText(i);
        ASSERT_EQ(entry.size(), 5u) << entry;
        EXPECT_EQ(entry.substr(0, 2), "[-") << entry;
        EXPECT_EQ(entry.substr(3), "-]") << entry;
        EXPECT_TRUE(entry[2] >= 'a' && entry[2] <= 'z') << entry;
        sawC = sawC || entry == "[-c-]";
        EXPECT_EQ(combo->GetItemTip(i), "") << entry;
    }
    EXPECT_TRUE(sawC);
}

TEST(Win32Controls, TreeItemsReadBackFromTheControl) {
    CTestDialog dialog;
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    auto* tree = static_cast<CTreeCtrl*>(dialog.GetDlgItem(kTree));
    void* native = rb::Item(shown.hwnd(), kTree);
    HTREEITEM games = tree->InsertItem("GAMES", 0, 0);
    HTREEITEM tools = tree->InsertItem("TOOLS", 0, 0);
    HTREEITEM run = tree->InsertItem("RUN.EXE", 5, 5, games);
    HTREEITEM first = tree->InsertItem("A.COM", 5, 5, games, TVI_FIRST);
    ASSERT_NE(games, nullptr);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(rb::TreeTopTexts(native), (std::vector<std::string>{"GAMES", "TOOLS"}));
    EXPECT_EQ(rb::TreeChildTexts(native, games), (std::vector<std::string>{"A.COM", "RUN.EXE"}));
    EXPECT_EQ(rb::TreeCount(native), 4u);
    EXPECT_EQ(tree->GetCount(), 4u);
    EXPECT_EQ(tree->GetChildItem(TVI_ROOT), games);
    EXPECT_EQ(tree->GetNextSiblingItem(games), tools);
    EXPECT_EQ(tree->GetPrevSiblingItem(run), first);
    EXPECT_EQ(tree->GetParentItem(run), games);
    EXPECT_EQ(tree->GetParentItem(games), nullptr);
    EXPECT_TRUE(tree->ItemHasChildren(games));
    EXPECT_FALSE(tree->ItemHasChildren(tools));
    // Images as the control holds them.
    EXPECT_TRUE(tree->SetItemImage(games, 2, 2));
    int image = -1, selected = -1;
    ASSERT_TRUE(rb::TreeImages(native, games, image, selected));
    EXPECT_EQ(image, 2);
    EXPECT_EQ(selected, 2);
    // The text is kept as the exact bytes given; the control shows it decoded.
    const std::string odd = "caf\xC3\xA9 \xFF.EXE";
    HTREEITEM oddItem = tree->InsertItem(odd, 5, 5, tools);
    EXPECT_EQ(tree->GetItemText(oddItem), odd);
    EXPECT_EQ(rb::TreeChildTexts(native, tools), (std::vector<std::string>{"caf\xC3\xA9 \xEF\xBF\xBD.EXE"}));
    // Selection, expansion, through the control.
    EXPECT_TRUE(tree->SelectItem(run));
    EXPECT_EQ(tree->GetSelectedItem(), run);
    EXPECT_TRUE(tree->IsExpanded(games));  // selecting an item opens its parent
    EXPECT_TRUE(tree->Expand(games, TVE_COLLAPSE));
    EXPECT_FALSE(tree->IsExpanded(games));
    // A deleted item's handle, and those of its children, are refused from then on.
    EXPECT_TRUE(tree->DeleteItem(games));
    EXPECT_EQ(rb::TreeTopTexts(native), (std::vector<std::string>{"TOOLS"}));
    EXPECT_EQ(tree->GetItemText(run), "");
    EXPECT_EQ(tree->InsertItem("X", 0, 0, games), nullptr);
    EXPECT_EQ(tree->InsertItem("X", 0, 0, TVI_ROOT, run), nullptr);
    EXPECT_FALSE(tree->SetItemImage(run, 1, 1));
    EXPECT_EQ(rb::TreeCount(native), 2u);
    EXPECT_TRUE(tree->DeleteAllItems());
    EXPECT_EQ(rb::TreeCount(native), 0u);
    EXPECT_EQ(tree->GetItemText(tools), "");
}

TEST(Win32Controls, ListColumnsAndRowsReadBackFromTheControl) {
    CTestDialog dialog;
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    auto* list = static_cast<CListCtrl*>(dialog.GetDlgItem(kList));
    void* native = rb::Item(shown.hwnd(), kList);
    EXPECT_EQ(list->InsertColumn(0, "FileName", 190), 0);
    EXPECT_EQ(list->InsertColumn(1, "Event", 129), 1);
    EXPECT_EQ(rb::ListColumns(native), (std::vector<std::string>{"FileName", "Event"}));
    EXPECT_EQ(rb::ListColumnWidths(native), (std::vector<int>{190, 129}));
    EXPECT_EQ(list->GetColumnCount(), 2);
    EXPECT_EQ(list->GetColumnCaption(1), "Event");
    EXPECT_EQ(list->InsertItem(0, "c:\\GAMES\\RUN.EXE"), 0);
    EXPECT_TRUE(list->SetItemText(0, 1, "Infected by COM"));
    EXPECT_EQ(list->InsertItem(99, "c:\\B.COM"), 1);  // clamped to the end
    EXPECT_EQ(list->InsertItem(-4, "c:\\A.EXE"), 0);  // clamped to the start
    EXPECT_FALSE(list->SetItemText(5, 1, "x"));
    EXPECT_FALSE(list->SetItemText(0, 2, "x"));
    EXPECT_EQ(rb::ListRows(native, 2),
              (std::vector<std::vector<std::string>>{
                  {"c:\\A.EXE", ""}, {"c:\\GAMES\\RUN.EXE", "Infected by COM"}, {"c:\\B.COM", ""}}));
    EXPECT_EQ(list->GetItemText(1, 1), "Infected by COM");
    EXPECT_EQ(list->GetItemText(7, 0), "");
    EXPECT_EQ(list->GetNextItem(-1, LVNI_ALL), 0);
    EXPECT_EQ(list->GetNextItem(2, LVNI_ALL), -1);
    EXPECT_EQ(list->SendMessage(LVM_GETITEMCOUNT), 3);
    EXPECT_TRUE(list->DeleteItem(0));
    EXPECT_EQ(rb::ListRows(native, 1),
              (std::vector<std::vector<std::string>>{{"c:\\GAMES\\RUN.EXE"}, {"c:\\B.COM"}}));
    list->SendMessage(LVM_DELETEALLITEMS);
    EXPECT_EQ(list->GetItemCount(), 0);
    // A long text comes back whole.
    const std::string longText(700, 'x');
    list->InsertItem(0, longText);
    EXPECT_EQ(list->GetItemText(0, 0), longText);
}

TEST(Win32Controls, ImageListIconsReachTreeAndList) {
    CTestDialog dialog;
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    CImageList states;
    ASSERT_TRUE(states.Create(16, 16, ILC_COLOR4, 0, 7));
    for (int id = IDI_STATE_FIRST; id <= IDI_STATE_LAST; ++id)
        EXPECT_EQ(states.Add(LoadIconResource(id)), id - IDI_STATE_FIRST);
    EXPECT_EQ(states.GetImageCount(), 7);
    EXPECT_EQ(states.Add(nullptr), -1);
    EXPECT_EQ(LoadIconResource(4242), nullptr);
    auto* tree = static_cast<CTreeCtrl*>(dialog.GetDlgItem(kTree));
    auto* list = static_cast<CListCtrl*>(dialog.GetDlgItem(kList));
    EXPECT_EQ(tree->SetImageList(&states, TVSIL_NORMAL), nullptr);
    EXPECT_EQ(list->SetImageList(&states, LVSIL_SMALL), nullptr);
    EXPECT_EQ(tree->GetImageList(TVSIL_NORMAL), &states);
    void* treeList = rb::TreeImageList(rb::Item(shown.hwnd(), kTree));
    ASSERT_NE(treeList, nullptr);
    EXPECT_EQ(treeList, rb::ListSmallImageList(rb::Item(shown.hwnd(), kList)));
    EXPECT_EQ(rb::ImageListCount(treeList), 7);
    // The window's icons, as the platform answers them.
    HICON icon = LoadIconResource(IDR_MAINICON);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconResource(IDR_MAINICON), icon);  // loaded once
    dialog.SetIcon(icon, true);
    dialog.SetIcon(icon, false);
    EXPECT_NE(rb::WindowIcon(shown.hwnd(), true), nullptr);
    EXPECT_EQ(rb::WindowIcon(shown.hwnd(), true), rb::WindowIcon(shown.hwnd(), false));
    EXPECT_EQ(dialog.GetIcon(true), icon);
}

TEST(Win32Controls, ProgressRangeAndPositionReachTheControl) {
    CTestDialog dialog;
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    auto* bar = static_cast<CProgressCtrl*>(dialog.GetDlgItem(kProgress));
    void* native = rb::Item(shown.hwnd(), kProgress);
    struct Row {
        std::int64_t lower, upper, pos;
        std::int64_t wantPos;                  // in the layer
        int shownLower, shownUpper, shownPos;  // in the control
    };
    const std::int64_t big = 6'000'000'000;  // a run of 6 GB of files
    const std::vector<Row> rows{
        {0, 1000, 250, 250, 0, 1000, 250},
        {0, 1000, 5000, 1000, 0, 1000, 1000},             // past the end: stops at the end
        {0, 1000, -3, 0, 0, 1000, 0},                     // before the start: at the start
        {0, big, big / 2, big / 2, 0, 1 << 30, 1 << 29},  // scaled into the control's range
        {0, big, big, big, 0, 1 << 30, 1 << 30},
    };
    for (const Row& row : rows) {
        bar->SetRange64(row.lower, row.upper);
        bar->SetPos(row.pos);
        EXPECT_EQ(bar->GetPos(), row.wantPos) << row.pos;
        int lower = -1, upper = -1;
        rb::ProgressRange(native, lower, upper);
        EXPECT_EQ(lower, row.shownLower) << row.pos;
        EXPECT_EQ(upper, row.shownUpper) << row.pos;
        EXPECT_EQ(rb::ProgressPos(native), row.shownPos) << row.pos;
    }
    // The messages answer the previous position, as the platform's do.
    bar->SetRange32(0, 100);
    bar->SetPos(10);
    EXPECT_EQ(bar->SendMessage(PBM_DELTAPOS, 5), 10);
    EXPECT_EQ(bar->SendMessage(PBM_SETPOS, 40), 15);
    EXPECT_EQ(bar->SendMessage(PBM_GETPOS), 40);
    EXPECT_EQ(rb::ProgressPos(native), 40);
}

// ---- messages ----

TEST(Win32Messages, ATimerTicksAsWmTimerUntilKilled) {
    CTestDialog dialog;
    dialog.onTimer = [](CTestDialog& d) {
        if (d.Count("timer") == 3) d.KillTimer(100);
    };
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    EXPECT_EQ(dialog.SetTimer(100, 30), 100u);
    EXPECT_TRUE(dialog.IsTimerRunning(100));
    ASSERT_TRUE(shown.PumpUntil([&] { return dialog.Count("timer") >= 3; }));
    EXPECT_FALSE(dialog.IsTimerRunning(100));
    for (const Event& e : dialog.events) {
        if (e.what == "timer") {
            EXPECT_EQ(e.value, 100u);
        }
    }
    // No more ticks once killed: nothing of the timer is queued.
    shown.Pump();
    EXPECT_EQ(rb::CountQueued(shown.hwnd(), rb::MessageNumber("WM_TIMER")), 0);
    EXPECT_EQ(dialog.Count("timer"), 3);
    EXPECT_FALSE(dialog.KillTimer(100));
}

TEST(Win32Messages, CallsFromAWorkerRunOnTheUiThreadAndReturn) {
    CTestDialog dialog;
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    auto* list = static_cast<CListCtrl*>(dialog.GetDlgItem(kList));
    list->InsertColumn(0, "FileName", 100);
    auto* go = dialog.GetDlgItem(kButton);
    std::atomic<bool> done{false};
    bool ranOnUiThread = false;
    std::string caption;
    int rows = -1;
    unsigned tick = 0;
    std::thread worker([&] {
        RunOnUiThread([&] { ranOnUiThread = IsUiThread(); });
        go->SetWindowText("Stop");         // WM_SETTEXT, sent
        caption = go->GetWindowText();     // WM_GETTEXT, sent
        list->InsertItem(0, "c:\\X.EXE");  // LVM_INSERTITEM, sent
        rows = list->GetItemCount();
        tick = dialog.SetTimer(100, 30);  // a timer belongs to the window's thread
        done = true;
    });
    const bool finished = shown.PumpUntil([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(ranOnUiThread);
    EXPECT_TRUE(IsUiThread());
    EXPECT_EQ(caption, "Stop");
    EXPECT_EQ(rb::Text(rb::Item(shown.hwnd(), kButton)), "Stop");
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(tick, 100u);
    // The timer the worker set ticks on the dialog's own thread.
    EXPECT_TRUE(shown.PumpUntil([&] { return dialog.Count("timer") >= 1; }));
    EXPECT_TRUE(dialog.KillTimer(100));
}

TEST(Win32Messages, ProgressFromAWorkerNeverWaitsAndPostsOneRefresh) {
    CTestDialog dialog;
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    auto* bar = static_cast<CProgressCtrl*>(dialog.GetDlgItem(kProgress));
    bar->SetRange64(0, 100'000);
    shown.Pump();
    // The user-interface thread takes no message while the worker steps the bar: a step that
    // sent a message would wait for ever, so the worker ends only if no step waits.
    auto stepped = std::async(std::launch::async, [bar] {
        for (int i = 0; i < 1000; ++i) bar->DeltaPos(50);
    });
    const bool neverWaited = stepped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!neverWaited)
        shown.PumpUntil(
            [&] { return stepped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    ASSERT_TRUE(neverWaited) << "a step of the bar waited for the user-interface thread";
    EXPECT_EQ(bar->GetPos(), 50'000);
    // A thousand steps, one refresh message for all of them.
    EXPECT_EQ(rb::CountQueued(rb::CallWindow(), rb::MessageNumber("WM_APP") + 3), 1);
    void* native = rb::Item(shown.hwnd(), kProgress);
    EXPECT_TRUE(shown.PumpUntil([&] { return rb::ProgressPos(native) == 50'000; }));
    // Another change once the bar has been shown brings another refresh.
    std::thread([bar] { bar->DeltaPos(1); }).join();
    EXPECT_EQ(rb::CountQueued(rb::CallWindow(), rb::MessageNumber("WM_APP") + 3), 1);
    EXPECT_TRUE(shown.PumpUntil([&] { return rb::ProgressPos(native) == 50'001; }));
    // Changes that come while a refresh is due post nothing more, and the bar ends showing
    // the last of them.
    std::thread([bar] {
        for (int i = 0; i < 100; ++i) bar->DeltaPos(1);
    }).join();
    EXPECT_LE(rb::CountQueued(rb::CallWindow(), rb::MessageNumber("WM_APP") + 3), 1);
    EXPECT_TRUE(shown.PumpUntil([&] { return rb::ProgressPos(native) == 50'101; }));
    EXPECT_EQ(bar->GetPos(), 50'101);
}

TEST(Win32Messages, AboutIsAnItemOfTheRealSystemMenuAndReachesOnSysCommand) {
    CTestDialog dialog;
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    CMenu* menu = dialog.GetSystemMenu(false);
    ASSERT_NE(menu, nullptr);
    const int before = static_cast<int>(rb::SystemMenu(shown.hwnd()).size());
    ASSERT_GT(before, 0);
    EXPECT_TRUE(menu->AppendMenu(MF_SEPARATOR));
    EXPECT_TRUE(menu->AppendMenu(MF_STRING, kAboutCommand, "&About Vomarel..."));
    const std::vector<rb::MenuItem> items = rb::SystemMenu(shown.hwnd());
    ASSERT_EQ(static_cast<int>(items.size()), before + 2);
    EXPECT_TRUE(items[items.size() - 2].separator);
    EXPECT_EQ(items.back().text, "&About Vomarel...");
    EXPECT_EQ(items.back().id, kAboutCommand);
    EXPECT_EQ(menu->GetMenuString(before + 1), "&About Vomarel...");
    EXPECT_EQ(menu->GetMenuState(before), MF_SEPARATOR);
    // The command as the platform delivers a menu choice, low bits included.
    rb::Send(shown.hwnd(), rb::MessageNumber("WM_SYSCOMMAND"), kAboutCommand | 3, 0);
    ASSERT_EQ(dialog.Count("about"), 1);
    EXPECT_EQ(dialog.events.back().value, kAboutCommand | 3);
    EXPECT_TRUE(menu->Choose(before + 1));
    EXPECT_EQ(dialog.Count("about"), 2);
    // Other commands keep the platform's handling: minimise.
    rb::Send(shown.hwnd(), rb::MessageNumber("WM_SYSCOMMAND"), rb::MessageNumber("SC_MINIMIZE"), 0);
    EXPECT_TRUE(rb::Iconic(shown.hwnd()));
    EXPECT_TRUE(dialog.IsIconic());
    EXPECT_EQ(dialog.Count("about"), 2);
}

TEST(Win32Messages, TheMinimisedWindowPaintsItsIconAndAnswersTheDragIcon) {
    CTestDialog dialog;
    dialog.icon = LoadIconResource(IDR_MAINICON);
    ASSERT_NE(dialog.icon, nullptr);
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    rb::ShowMinimized(shown.hwnd());
    ASSERT_TRUE(shown.PumpUntil([&] { return rb::Iconic(shown.hwnd()); }));
    // The drag icon is the window procedure's answer, the icon handle itself.
    void* drag = rb::DragIcon(shown.hwnd());
    EXPECT_NE(drag, nullptr);
    dialog.SetIcon(dialog.icon, true);
    EXPECT_EQ(drag, rb::WindowIcon(shown.hwnd(), true));
    // A paint of the minimised window goes through the handler's icon branch.
    rb::Send(shown.hwnd(), rb::MessageNumber("WM_PAINT"), 0, 0);
    EXPECT_EQ(dialog.Count("paint-icon"), 1);
    EXPECT_EQ(dialog.Count("paint-icon-failed"), 0);
    rb::Restore(shown.hwnd());
    // The restore reaches the window through the X server and the window manager: pumped
    // until it has arrived, however busy the machine. The window manager now and then drops
    // the request of a window it has just iconified, so it is made again every half second.
    int rounds = 0;
    EXPECT_TRUE(shown.PumpUntil([&] {
        if (!rb::Iconic(shown.hwnd())) return true;
        if (++rounds % 50 == 0) rb::Restore(shown.hwnd());
        return false;
    }));
}

TEST(Win32Messages, TreeKeysAndClicksReachTheMapAsNotifications) {
    CTestDialog dialog;
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    auto* tree = static_cast<CTreeCtrl*>(dialog.GetDlgItem(kTree));
    HTREEITEM folder = tree->InsertItem("GAMES", 0, 0);
    tree->InsertItem("RUN.EXE", 5, 5, folder);
    HTREEITEM other = tree->InsertItem("TOOLS", 0, 0);
    tree->SelectItem(folder);
    void* native = rb::Item(shown.hwnd(), kTree);
    rb::Focus(native);
    // Space: TVN_KEYDOWN with the key; the handler's 1 leaves the current item in place.
    rb::PostKey(native, rb::MessageNumber("VK_SPACE"));
    ASSERT_TRUE(shown.PumpUntil([&] { return dialog.Count("keydown") >= 1; }));
    EXPECT_EQ(dialog.events.back().value, 0x20u);
    EXPECT_EQ(dialog.events.back().id, kTree);
    EXPECT_EQ(tree->GetSelectedItem(), folder);
    // Down moves the current item (the key is reported first).
    rb::PostKey(native, rb::MessageNumber("VK_DOWN"));
    ASSERT_TRUE(shown.PumpUntil([&] { return dialog.Count("keydown") >= 2; }));
    EXPECT_EQ(dialog.events.back().value, 0x28u);
    // A right-click on another item: NM_RCLICK from the tree, the current item unchanged.
    HTREEITEM current = tree->GetSelectedItem();
    const rb::Rect r = rb::TreeItemRect(native, other);
    rb::PostClick(native, (r.left + r.right) / 2, (r.top + r.bottom) / 2, true, false);
    ASSERT_TRUE(shown.PumpUntil([&] { return dialog.Count("rclick") >= 1; }));
    EXPECT_EQ(dialog.events.back().value, 1u);  // hwndFrom is the tree's handle
    EXPECT_EQ(tree->GetSelectedItem(), current);
    // A double-click on the folder: NM_DBLCLK, and the tree toggles its expansion.
    tree->SelectItem(folder);
    tree->Expand(folder, TVE_COLLAPSE);
    const rb::Rect f = rb::TreeItemRect(native, folder);
    rb::PostClick(native, (f.left + f.right) / 2, (f.top + f.bottom) / 2, false, true);
    ASSERT_TRUE(shown.PumpUntil([&] { return dialog.Count("dblclk") >= 1; }));
    shown.Pump();
    EXPECT_TRUE(tree->IsExpanded(folder));
}

TEST(Win32Messages, EnterEscapeAndTheCloseCommandEndTheDialog) {
    struct Row {
        const char* how;
        int result;  // IDOK 1, IDCANCEL 2
    };
    for (const Row& row : {Row{"enter on the tree", 1}, Row{"escape", 2}, Row{"close", 2}}) {
        CTestDialog dialog;
        Shown shown(dialog);
        ASSERT_TRUE(shown.ok);
        rb::Focus(rb::Item(shown.hwnd(), kTree));
        const std::string how = row.how;
        if (how == "enter on the tree")
            rb::PostKey(rb::Focused(), rb::MessageNumber("VK_RETURN"));
        else if (how == "escape")
            rb::PostKey(rb::Focused(), rb::MessageNumber("VK_ESCAPE"));
        else
            rb::Post(shown.hwnd(), rb::MessageNumber("WM_SYSCOMMAND"), rb::MessageNumber("SC_CLOSE"), 0);
        ASSERT_TRUE(shown.PumpUntil([&] { return dialog.IsEnded(); })) << how;
        EXPECT_EQ(dialog.GetEndResult(), row.result) << how;
        EXPECT_FALSE(rb::Visible(shown.hwnd())) << how;
    }
}

TEST(Win32Messages, AFileExceptionFromAHandlerIsShownInAMessageBox) {
    CWinApp app("Vomarel");
    CTestDialog dialog;
    dialog.throwOnButton = true;
    Shown shown(dialog);
    ASSERT_TRUE(shown.ok);
    app.m_pMainWnd = &dialog;
    // The box is modal on this thread: another one reads it and presses OK.
    std::string shownText;
    std::atomic<bool> closed{false};
    std::thread watcher([&] {
        for (int i = 0; i < 1000 && !closed; ++i) {
            if (void* box = rb::FindMessageBox("Vomarel")) {
                shownText = rb::MessageBoxText(box);
                rb::PressOk(box);
                closed = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    rb::Send(shown.hwnd(), rb::MessageNumber("WM_COMMAND"), kButton, 0);  // BN_CLICKED from the button
    closed = true;
    watcher.join();
    app.m_pMainWnd = nullptr;
    EXPECT_EQ(dialog.Count("button"), 1);
    const CFileException e(CFileException::accessDenied, 13, "c:\\GAMES\\RUN.EXE");
    EXPECT_EQ(shownText, e.GetErrorMessage());
    // The dialog goes on.
    EXPECT_FALSE(dialog.IsEnded());
}

TEST(Win32Messages, AModalRunEndsWithItsResultWhileAWorkerCallsIntoIt) {
    CTestDialog dialog;
    std::thread worker;
    std::atomic<int> answered{0};
    dialog.onInit = [&](CTestDialog& d) {
        worker = std::thread([&d, &answered] {
            // Blocking calls while the modal loop runs: each returns.
            for (int i = 0; i < 20; ++i) {
                d.SetDlgItemText(kEdit, std::to_string(i));
                if (d.GetDlgItemText(kEdit) == std::to_string(i)) ++answered;
            }
            d.EndDialog(42);
        });
    };
    EXPECT_EQ(dialog.DoModal(), 42);
    worker.join();
    EXPECT_EQ(answered.load(), 20);
    EXPECT_EQ(Hwnd(dialog), nullptr);  // the window is gone with its run
}

// ---- the program's resources ----

TEST(Win32Resources, TheVersionRecordAndTheStringTableAreTheProgramsOwn) {
    // The record windres built into this program from res/vomarel.rc, one row per text.
    const std::vector<std::pair<const char*, const char*>> texts{
        {"FileVersion", "1, 0, 0, 1"},
        {"ProductVersion", "1, 0, 0, 1"},
        {"FileDescription", "Vomarel MFC Application"},
        {"InternalName", "Vomarel"},
        {"OriginalFilename", "Vomarel.EXE"},
        {"ProductName", "Vomarel Application"},
        {"CompanyName", ""},
        {"LegalTrademarks", ""},
    };
    for (const auto& [name, want] : texts) {
        std::string got = "(none)";
        EXPECT_TRUE(rb::VersionText(name, got)) << name;
        EXPECT_EQ(got, want) << name;
    }
    std::string none;
    EXPECT_FALSE(rb::VersionText("LegalCopyright", none));
    EXPECT_EQ(rb::FixedVersion(false), "1.0.0.1");
    EXPECT_EQ(rb::FixedVersion(true), "1.0.0.1");
    EXPECT_EQ(rb::VersionTranslations(), (std::vector<std::uint32_t>{0x040904b0}));
    EXPECT_EQ(rb::ResourceString(IDS_ABOUT), "&About Vomarel...");
    // The program's icon holds 32- and 16-pixel images; the seven state icons load.
    for (int id : {IDR_MAINICON, 132, 133, 134, 135, 136, 137, 138})
        EXPECT_NE(LoadIconResource(id), nullptr) << id;
}

// ---- text at the Win32 boundary ----

TEST(Win32Text, Utf8AndWtf8RoundTripThroughUtf16) {
    struct Row {
        const char* what;
        std::string utf8;
        std::u16string utf16;
        bool roundTrip;  // Narrow(Widen(utf8)) == utf8
    };
    const std::vector<Row> rows{
        {"ascii", "c:\\GAMES\\RUN.EXE", u"c:\\GAMES\\RUN.EXE", true},
        {"two-byte", "\xC3\xA9", u"\u00E9", true},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC", true},
        {"four-byte", "\xF0\x9F\x98\x80", u"\U0001F600", true},
        {"lone high surrogate (WTF-8)", "\xED\xA0\x80", std::u16string(1, char16_t(0xD800)), true},
        {"lone low surrogate (WTF-8)", "a\xED\xB0\x80", u"a" + std::u16string(1, char16_t(0xDC00)), true},
        {"invalid byte",
         "a\xFF"
         "b",
         u"a\uFFFDb", false},
        {"truncated sequence", "a\xE2\x82", u"a\uFFFD\uFFFD", false},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD", false},
        {"empty", "", u"", true},
    };
    for (const Row& row : rows) {
        const std::wstring wide = nat::Widen(row.utf8);
        const std::u16string got(wide.begin(), wide.end());
        EXPECT_EQ(got, row.utf16) << row.what;
        EXPECT_EQ(nat::Narrow(wide) == row.utf8, row.roundTrip) << row.what;
        // UTF-16 that came from Win32 comes back unchanged whatever it held.
        EXPECT_EQ(nat::Widen(nat::Narrow(wide)), wide) << row.what;
    }
}
