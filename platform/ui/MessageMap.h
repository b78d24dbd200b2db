// MessageMap: the table that binds a message, a notification code and a control number to a
// member handler of a window class. A class lists its entries in order; the layer's dispatch
// runs the first entry that matches and falls back to the window's default handling.
//
//   const MessageMap* CMyDialog::GetMessageMap() const {
//       static const MessageMap map{
//           MapSysCommand(&CMyDialog::OnSysCommand),
//           MapCommand(BN_CLICKED, IDC_GO, &CMyDialog::OnGo),
//           MapNotify(NM_DBLCLK, IDC_TREE, &CMyDialog::OnDblclkTree),
//       };
//       return &map;
//   }
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/ui/Icon.h"
#include "platform/ui/Messages.h"

class CWnd;

struct MessageMapEntry {
    unsigned message = 0;
    int code = 0;  // WM_COMMAND, WM_NOTIFY: the notification code
    int id = 0;    // WM_COMMAND, WM_NOTIFY: the control number
    // Runs the handler on the window; the result is the message's answer.
    std::function<LRESULT(CWnd& window, const Message& msg)> handler;

    bool Matches(const Message& msg) const;
};

class MessageMap {
public:
    MessageMap(std::initializer_list<MessageMapEntry> entries) : entries_(entries) {}
    const std::vector<MessageMapEntry>& Entries() const { return entries_; }
    // The first entry matching the message, null when none does.
    const MessageMapEntry* Find(const Message& msg) const;

private:
    std::vector<MessageMapEntry> entries_;
};

template <class T>
MessageMapEntry MapSysCommand(void (T::*fn)(unsigned, LPARAM)) {
    return {WM_SYSCOMMAND, 0, 0, [fn](CWnd& w, const Message& m) -> LRESULT {
                (static_cast<T&>(w).*fn)(static_cast<unsigned>(m.wParam), m.lParam);
                return 0;
            }};
}

template <class T>
MessageMapEntry MapPaint(void (T::*fn)()) {
    return {WM_PAINT, 0, 0, [fn](CWnd& w, const Message&) -> LRESULT {
                (static_cast<T&>(w).*fn)();
                return 0;
            }};
}

template <class T>
MessageMapEntry MapQueryDragIcon(HCURSOR (T::*fn)()) {
    return {WM_QUERYDRAGICON, 0, 0, [fn](CWnd& w, const Message&) -> LRESULT {
                return reinterpret_cast<LRESULT>((static_cast<T&>(w).*fn)());
            }};
}

template <class T>
MessageMapEntry MapTimer(void (T::*fn)(unsigned)) {
    return {WM_TIMER, 0, 0, [fn](CWnd& w, const Message& m) -> LRESULT {
                (static_cast<T&>(w).*fn)(static_cast<unsigned>(m.wParam));
                return 0;
            }};
}

// WM_COMMAND with a notification code (BN_CLICKED, CBN_SELCHANGE) from control `id`.
template <class T>
MessageMapEntry MapCommand(int code, int id, void (T::*fn)()) {
    return {WM_COMMAND, code, id, [fn](CWnd& w, const Message&) -> LRESULT {
                (static_cast<T&>(w).*fn)();
                return 0;
            }};
}

// WM_NOTIFY with a notification code (TVN_KEYDOWN, NM_RCLICK, NM_DBLCLK) from control `id`.
// The handler gets the notification record and the result slot.
template <class T>
MessageMapEntry MapNotify(int code, int id, void (T::*fn)(NMHDR*, LRESULT*)) {
    return {WM_NOTIFY, code, id, [fn](CWnd& w, const Message& m) -> LRESULT {
                LRESULT local = 0;
                LRESULT* slot = m.result ? m.result : &local;
                (static_cast<T&>(w).*fn)(m.nmhdr, slot);
                return *slot;
            }};
}

// Dispatches a message to a window: the first matching entry of its message map, with a
// file exception escaping the handler shown in a message box (the message then counts as
// handled); otherwise the window's default handling. Runs on the user-interface thread.
LRESULT DispatchWindowMessage(CWnd& window, const Message& msg);
