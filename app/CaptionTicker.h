// The caption ticker: short messages slide into the main dialog's title bar. ShowTickerMessage
// stores the message and (re)starts the dialog's timer TICKER_TIMER_ID; each tick of that
// timer runs one step of the animation (TickerTick, from CScannerDialog::OnTimer), by phases
// 1 to 7, until the caption shows the message at rest and the timer is killed.
//
// The state belongs to the user-interface thread. ShowTickerMessage may be called on any
// thread: from another thread the message is handed to the user-interface thread, which then
// stores it and starts the timer, so the two threads never touch the state at the same time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CWnd;

inline constexpr unsigned TICKER_PERIOD_MS = 30;
inline constexpr int TICKER_WIDE_LEAD_IN = 142;   // spaces in front when the window is wide
inline constexpr int TICKER_NARROW_LEAD_IN = 57;  // spaces in front when it is narrow

struct TickerState {
    std::string message;     // the text the caption shows, with its current leading spaces
    std::int32_t phase = 0;  // 0 at rest, 1..7 during an animation
    std::int32_t counter = 0;
    std::int32_t step = 0;   // characters removed per tick in phase 1: 2 or 1
    std::int32_t limit = 0;  // the counter's limit in phase 1: 140 or 56
};

// Puts a message into the ticker; any thread.
void ShowTickerMessage(std::string_view message);

// One tick of the animation on `dialog` (its width, caption and timer). User-interface thread.
void TickerTick(CWnd& dialog);

// A copy of the ticker state (user-interface thread), and a reset to the start state, for
// tests.
TickerState GetTickerState();
void ResetTickerState();
