// CProgressCtrl: the vertical, smooth progress bar. Range and position are kept in 64 bits
// and scaled for the widget, so a run of any size reaches the end of the bar. The position
// always stays inside the range (a step past the end stops at the end).
// Every call is cheap from any thread: it changes the mirror; the bar repaints from it on the
// user-interface thread at most every few tens of milliseconds.
#pragma once

#include <cstdint>

#include "platform/ui/Wnd.h"

class CProgressCtrl : public CWnd {
public:
    void SetRange32(int lower, int upper);
    void SetRange64(std::int64_t lower, std::int64_t upper);
    void GetRange(std::int64_t& lower, std::int64_t& upper) const;
    std::int64_t SetPos(std::int64_t pos);  // the previous position
    std::int64_t GetPos() const;
    std::int64_t DeltaPos(std::int64_t delta);  // the previous position
    // Also: SendMessage(PBM_SETRANGE32, lower, upper), SendMessage(PBM_SETPOS, pos, 0),
    // SendMessage(PBM_DELTAPOS, delta, 0) answer the previous position; PBM_GETPOS.
};
