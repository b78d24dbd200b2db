// The dialog templates of the program: the main dialog IDD_MAIN and the About box IDD_ABOUT,
// in dialog units, controls in template (and tab) order.
#include "res/Templates.h"

#include <array>

#include "res/Resource.h"

namespace {

using K = ControlKind;

// Order matters twice: it sets the tab order, and a radio group runs from one ts::Group control to
// the next. IDC_CURABLE_NONE opens a group holding 1048 to 1050, which IDC_INCURABLE_NONE ends by
// opening its own. The numbers in a group are consecutive so that CheckRadioButton can take them
// as a range. Each row gives x, y, width and height: the "Action" box spans 100 to 220 vertically
// and encloses the two boxes at 110 to 160 and 165 to 205. Keep the array size equal to the rows,
// since missing rows would become zeroed items.
constexpr std::array<DialogItemTemplate, 22> kMainItems{{
    {K::PushButton, IDC_EXIT, "Exit", 5, 5, 50, 14, ts::TabStop},
    {K::PushButton, IDC_GO, "Go", 60, 5, 50, 14, ts::TabStop},
    {K::Edit, IDC_LOG_NAME, "", 235, 50, 120, 12, ts::Border | ts::AutoHScroll | ts::Disabled},
    {K::PushButton, IDC_OPTIONS, "Options  -->", 170, 5, 50, 14, ts::TabStop},
    {K::ListView, IDC_SELECTION, "", 5, 210, 25, 10, ts::ReportView | ts::Border | ts::TabStop | ts::Hidden},
    {K::ComboBox, IDC_DRIVE, "", 115, 5, 50, 175, ts::DropDownList | ts::Unsorted | ts::TabStop},
    {K::TreeView, IDC_TREE, "", 5, 25, 195, 130,
     ts::HasLines | ts::NoDragDrop | ts::NoTooltips | ts::FullRowSelect | ts::Border | ts::TabStop},
    {K::Progress, IDC_PROGRESS, "", 205, 25, 15, 132, ts::Vertical | ts::Smooth},
    {K::RadioButton, IDC_APPEND, "Append", 235, 80, 55, 8, ts::Group | ts::LeftText | ts::Disabled},
    {K::RadioButton, IDC_OVERWRITE, "Overwrite", 295, 80, 60, 8, ts::Disabled},
    {K::GroupBox, -1, "Log file", 230, 20, 130, 75, ts::TitleLeft},
    {K::CheckBox, IDC_MAKE_LOG, "Make log file", 235, 35, 56, 8, 0},
    {K::ListView, IDC_RESULTS, "", 5, 160, 215, 60, ts::ReportView | ts::Border},
    {K::GroupBox, -1, "Curable files", 235, 110, 120, 50, ts::Group},
    {K::GroupBox, -1, "Incurable files", 235, 165, 120, 40, ts::Group},
    {K::RadioButton, IDC_CURABLE_NONE, "None", 270, 125, 33, 8, ts::Group},
    {K::RadioButton, IDC_CURABLE_HEAL, "Heal", 270, 135, 31, 8, 0},
    {K::RadioButton, IDC_CURABLE_KILL, "Kill", 270, 145, 25, 8, 0},
    {K::RadioButton, IDC_INCURABLE_NONE, "None", 270, 180, 33, 8, ts::Group},
    {K::RadioButton, IDC_INCURABLE_KILL, "Kill", 270, 190, 25, 8, 0},
    {K::GroupBox, -1, "Action", 230, 100, 130, 120, 0},
    {K::Static, -1, "Acsess method :", 235, 65, 120, 8, ts::AlignCenter | ts::Group},
}};

// The drive list's entries in the template; initialisation replaces them.
constexpr std::array<std::pair<int, const char*>, 3> kMainComboEntries{{
    {IDC_DRIVE, "a:"},
    {IDC_DRIVE, "c:"},
    {IDC_DRIVE, "d:"},
}};

// The icon row has no text and names its picture in the extra last field.
constexpr std::array<DialogItemTemplate, 3> kAboutItems{{
    {K::Icon, -1, "", 11, 17, 20, 20, 0, IDR_MAINICON},
    {K::Static, -1, "Vomarel Version 1.0", 40, 10, 119, 8, ts::NoPrefix | ts::Group},
    {K::DefPushButton, IDOK, "OK", 178, 7, 50, 14, ts::Group | ts::TabStop},
}};

// Dialog units scale with the font, so changing the face or the size 8 resizes the whole dialog.
const DialogTemplate kMain{
    IDD_MAIN,
    "Vomarel",
    366,
    225,
    ws::Visible | ws::Popup | ws::Caption | ws::SysMenu | ws::ThickFrame | ws::MinimizeBox | ws::AppWindow,
    "MS Sans Serif",
    8,
    kMainItems,
    kMainComboEntries};

// The combo entries are left out because this box has no combo box, so that member takes its
// default.
const DialogTemplate kAbout{IDD_ABOUT,
                            "About Vomarel",
                            235,
                            55,
                            ws::ModalFrame | ws::Popup | ws::Caption | ws::SysMenu,
                            "MS Sans Serif",
                            8,
                            kAboutItems};

}  // namespace

// The array is static because the span only points at it. A new template must be added here and
// the size raised.
std::span<const DialogTemplate* const> ProgramDialogTemplates() {
    static const std::array<const DialogTemplate*, 2> templates{&kMain, &kAbout};
    return templates;
}
