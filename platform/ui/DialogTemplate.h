// DialogTemplate: a dialog template as data — the window's size, caption and styles, and its
// controls (kind, control number, caption, position, size, styles) in template order, which
// is also the tab order. Positions and sizes are in dialog units: one horizontal unit is
// 1.5 pixels, one vertical unit 1.625 pixels.
#pragma once

#include <span>
#include <utility>

enum class ControlKind {
    PushButton,
    DefPushButton,
    RadioButton,  // automatic
    CheckBox,     // automatic
    GroupBox,
    Edit,
    Static,
    Icon,      // a static picture: `caption` is unused, `iconId` names the icon
    ComboBox,  // drop-down list
    TreeView,
    ListView,  // report view
    Progress,
};

// Styles: one bit set for all control kinds; each kind looks at the bits that concern it.
namespace ts {
inline constexpr unsigned TabStop = 1u << 0;
inline constexpr unsigned Group = 1u << 1;  // starts a group
inline constexpr unsigned Disabled = 1u << 2;
inline constexpr unsigned Hidden = 1u << 3;  // not visible
inline constexpr unsigned Border = 1u << 4;
inline constexpr unsigned LeftText = 1u << 5;        // radio/check: text left of the button, right-aligned
inline constexpr unsigned AlignCenter = 1u << 6;     // static text
inline constexpr unsigned NoPrefix = 1u << 7;        // static text: "&" shown as it is
inline constexpr unsigned AutoHScroll = 1u << 8;     // edit
inline constexpr unsigned Vertical = 1u << 9;        // progress
inline constexpr unsigned Smooth = 1u << 10;         // progress
inline constexpr unsigned HasLines = 1u << 11;       // tree
inline constexpr unsigned NoDragDrop = 1u << 12;     // tree
inline constexpr unsigned NoTooltips = 1u << 13;     // tree
inline constexpr unsigned FullRowSelect = 1u << 14;  // tree
inline constexpr unsigned ReportView = 1u << 15;     // list view
inline constexpr unsigned DropDownList = 1u << 16;   // combo box
inline constexpr unsigned Unsorted = 1u << 17;       // combo box (no sort flag)
inline constexpr unsigned TitleLeft = 1u << 18;      // group box
}  // namespace ts

// Window styles of the dialog itself.
namespace ws {
inline constexpr unsigned Visible = 1u << 0;
inline constexpr unsigned Popup = 1u << 1;
inline constexpr unsigned Caption = 1u << 2;
inline constexpr unsigned SysMenu = 1u << 3;
inline constexpr unsigned ThickFrame = 1u << 4;  // resizable
inline constexpr unsigned MinimizeBox = 1u << 5;
inline constexpr unsigned ModalFrame = 1u << 6;
inline constexpr unsigned AppWindow = 1u << 7;    // has a task-bar button
inline constexpr unsigned MaximizeBox = 1u << 8;  // may be maximised
}  // namespace ws

struct DialogItemTemplate {
    ControlKind kind;
    int id;
    const char* caption;  // "" for none
    int x, y, w, h;       // dialog units
    unsigned styles;      // ts::...
    int iconId = 0;       // ControlKind::Icon
};

struct DialogTemplate {
    int id;
    const char* caption;
    int w, h;         // dialog units
    unsigned styles;  // ws::...
    const char* fontName;
    int fontPoints;
    std::span<const DialogItemTemplate> items;
    // Initial entries of combo boxes: pairs of control number and entry text.
    std::span<const std::pair<int, const char*>> comboEntries = {};
};

// Dialog units to pixels, rounded to the nearest pixel (halves away from zero).
inline constexpr int DialogUnitsToPixelsX(int du) {
    return du >= 0 ? (du * 3 + 1) / 2 : -((-du * 3 + 1) / 2);
}
inline constexpr int DialogUnitsToPixelsY(int du) {
    return du >= 0 ? (du * 13 + 4) / 8 : -((-du * 13 + 4) / 8);
}

// The application's dialog templates, which the layer only knows once the application has
// handed them over: it registers them at start, before its first dialog by number, and
// CDialog(int) then finds its template among them. A registration adds to those registered
// before; a number registered already keeps its first template (false then: a null entry or
// a number clash is refused and the rest still registered). Any thread.
bool RegisterDialogTemplates(std::span<const DialogTemplate* const> templates);
// The registered template with number `id`; null when there is none.
const DialogTemplate* FindDialogTemplate(int id);
