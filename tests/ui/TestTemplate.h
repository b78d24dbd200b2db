// A small dialog template for the layer's tests, with one control of every kind and radio
// buttons in two groups.
#pragma once

#include <array>

#include "platform/ui/DialogTemplate.h"

namespace testtmpl {

// The same number as the result of a dialog ended by OK.
inline constexpr int kOk = 1;
inline constexpr int kButton = 10;
inline constexpr int kEdit = 11;
inline constexpr int kCheck = 12;
inline constexpr int kRadioA1 = 20, kRadioA2 = 21, kRadioB1 = 22, kRadioB2 = 23;
inline constexpr int kCombo = 30;
inline constexpr int kTree = 31;
inline constexpr int kList = 32;
inline constexpr int kProgress = 33;

using K = ControlKind;
// The order carries meaning. The first item with a tab stop, kButton, gets the initial focus. A
// radio group runs from one ts::Group to the next, so A1 and A2 form one group and B1 and B2 the
// other; the frame between them has no such flag. The array size must be kept equal to the number
// of items, as missing ones would become empty entries.
inline constexpr std::array<DialogItemTemplate, 13> kItems{{
    {K::PushButton, kButton, "Push", 5, 5, 50, 14, ts::TabStop},
    {K::Edit, kEdit, "", 60, 5, 60, 12, ts::Border | ts::TabStop},
    {K::CheckBox, kCheck, "Check", 5, 25, 50, 8, ts::TabStop},
    {K::RadioButton, kRadioA1, "A1", 5, 40, 30, 8, ts::Group},
    {K::RadioButton, kRadioA2, "A2", 40, 40, 30, 8, 0},
    {K::GroupBox, -1, "Frame", 0, 35, 200, 40, 0},
    {K::RadioButton, kRadioB1, "B1", 5, 55, 30, 8, ts::Group},
    {K::RadioButton, kRadioB2, "B2", 40, 55, 30, 8, 0},
    {K::ComboBox, kCombo, "", 125, 5, 50, 60, ts::DropDownList | ts::TabStop},
    {K::TreeView, kTree, "", 5, 80, 100, 80, ts::Border | ts::TabStop | ts::Group},
    {K::ListView, kList, "", 110, 80, 100, 80, ts::ReportView | ts::Border},
    {K::Progress, kProgress, "", 215, 80, 10, 80, ts::Vertical | ts::Smooth},
    {K::PushButton, kOk, "OK", 180, 5, 40, 14, ts::TabStop},
}};
// One pair for each entry, with the combo box's number repeated.
inline constexpr std::array<std::pair<int, const char*>, 2> kComboEntries{{{kCombo, "x"}, {kCombo, "y"}}};

// An inline variable is one object with one address in the whole program, which the pointer
// comparisons of the template table test rely on.
inline const DialogTemplate kDialog{900,
                                    "Layer test",
                                    240,
                                    170,
                                    ws::Popup | ws::Caption | ws::SysMenu | ws::ThickFrame | ws::MinimizeBox,
                                    "MS Sans Serif",
                                    8,
                                    kItems,
                                    kComboEntries};
}  // namespace testtmpl
