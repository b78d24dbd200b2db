// WindowSize: the main dialog's two outer sizes in pixels. The narrow one leaves the options
// panel (the right half of the template) outside the window, the wide one shows it. A window
// at least kWideFrom pixels wide counts as wide, for Options and for the caption ticker alike,
// since the frame can be resized by hand to any width.
#pragma once

inline constexpr int kNarrowWidth = 346;
inline constexpr int kWideWidth = 556;
inline constexpr int kWindowHeight = 400;
inline constexpr int kWideFrom = 500;
