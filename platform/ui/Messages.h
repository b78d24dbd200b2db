// Messages: the vocabulary that handlers and controls share — message numbers, notification
// codes, command numbers, key codes, message parameter types and the notification records.
// Plain C++: no type of any backend appears here, so any target may include it.
#pragma once

#include <cstdint>

using WPARAM = std::uint64_t;
using LPARAM = std::int64_t;
using LRESULT = std::int64_t;

class CWnd;

// Window messages that the message map binds.
inline constexpr unsigned WM_PAINT = 0x000F;
inline constexpr unsigned WM_QUERYDRAGICON = 0x0037;
inline constexpr unsigned WM_NOTIFY = 0x004E;
inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr unsigned WM_SYSCOMMAND = 0x0112;
inline constexpr unsigned WM_TIMER = 0x0113;

// Command notification codes (WM_COMMAND).
inline constexpr int BN_CLICKED = 0;
inline constexpr int CBN_SELCHANGE = 1;

// Notification codes (WM_NOTIFY).
inline constexpr int NM_DBLCLK = -3;
inline constexpr int NM_RCLICK = -5;
inline constexpr int TVN_KEYDOWN = -412;

// System-menu commands of the window. The low four bits are free for the caller, so a
// handler compares (command & 0xFFF0).
inline constexpr unsigned SC_MINIMIZE = 0xF020;
inline constexpr unsigned SC_CLOSE = 0xF060;
inline constexpr unsigned SC_RESTORE = 0xF120;

// Menu item flags.
inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_GRAYED = 0x0001;
inline constexpr unsigned MF_SEPARATOR = 0x0800;

// Progress bar messages.
inline constexpr unsigned PBM_SETRANGE = 0x0401;
inline constexpr unsigned PBM_SETPOS = 0x0402;
inline constexpr unsigned PBM_DELTAPOS = 0x0403;  // 1027
inline constexpr unsigned PBM_SETRANGE32 = 0x0406;
inline constexpr unsigned PBM_GETPOS = 0x0408;

// List view messages.
inline constexpr unsigned LVM_GETITEMCOUNT = 0x1004;
inline constexpr unsigned LVM_DELETEITEM = 0x1008;
inline constexpr unsigned LVM_DELETEALLITEMS = 0x1009;
inline constexpr unsigned LVM_GETNEXTITEM = 0x100C;
inline constexpr unsigned LVM_ENSUREVISIBLE = 0x1013;
inline constexpr unsigned LVM_SCROLL = 0x1014;

// List view next-row flags and image list kinds.
inline constexpr unsigned LVNI_ALL = 0x0000;
inline constexpr int LVSIL_NORMAL = 0;
inline constexpr int LVSIL_SMALL = 1;
inline constexpr int TVSIL_NORMAL = 0;

// Image list colour-depth flags.
inline constexpr unsigned ILC_COLOR4 = 0x0004;

// Tree expansion codes.
inline constexpr unsigned TVE_COLLAPSE = 0x0001;
inline constexpr unsigned TVE_EXPAND = 0x0002;
inline constexpr unsigned TVE_TOGGLE = 0x0003;

// Show commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// Message box styles and answers.
inline constexpr unsigned MB_OK = 0x0000;
inline constexpr unsigned MB_ICONSTOP = 0x0010;
inline constexpr int IDOK_ANSWER = 1;

// Virtual-key codes the tree reports with TVN_KEYDOWN (letters and digits are their
// upper-case ASCII codes, 'A' 0x41 .. 'Z', '0' 0x30 .. '9').
inline constexpr unsigned short VK_BACK = 0x08;
inline constexpr unsigned short VK_TAB = 0x09;
inline constexpr unsigned short VK_RETURN = 0x0D;
inline constexpr unsigned short VK_ESCAPE = 0x1B;
inline constexpr unsigned short VK_SPACE = 0x20;
inline constexpr unsigned short VK_PRIOR = 0x21;
inline constexpr unsigned short VK_NEXT = 0x22;
inline constexpr unsigned short VK_END = 0x23;
inline constexpr unsigned short VK_HOME = 0x24;
inline constexpr unsigned short VK_LEFT = 0x25;
inline constexpr unsigned short VK_UP = 0x26;
inline constexpr unsigned short VK_RIGHT = 0x27;
inline constexpr unsigned short VK_DOWN = 0x28;
inline constexpr unsigned short VK_INSERT = 0x2D;
inline constexpr unsigned short VK_DELETE = 0x2E;
inline constexpr unsigned short VK_MULTIPLY = 0x6A;
inline constexpr unsigned short VK_ADD = 0x6B;
inline constexpr unsigned short VK_SUBTRACT = 0x6D;
inline constexpr unsigned short VK_F1 = 0x70;

// The header every notification starts with.
struct NMHDR {
    CWnd* hwndFrom = nullptr;  // the control that notifies
    int idFrom = 0;            // its control number
    int code = 0;              // the notification code
};

// TVN_KEYDOWN: the key pressed in a tree.
struct NMTVKEYDOWN {
    NMHDR hdr;
    unsigned short wVKey = 0;  // virtual-key code
    unsigned flags = 0;
};

// One message as the layer dispatches it to a window's message map.
struct Message {
    unsigned message = 0;  // WM_...
    int code = 0;          // notification code (WM_COMMAND, WM_NOTIFY)
    int id = 0;            // control number (WM_COMMAND, WM_NOTIFY)
    WPARAM wParam = 0;     // timer number (WM_TIMER), command (WM_SYSCOMMAND)
    LPARAM lParam = 0;
    NMHDR* nmhdr = nullptr;     // WM_NOTIFY
    LRESULT* result = nullptr;  // WM_NOTIFY: the notification's result slot
};
