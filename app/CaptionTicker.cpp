// The caption ticker's state and its animation, one tick at a time.
#include "app/CaptionTicker.h"

#include <string>

#include "app/WindowSize.h"
#include "platform/ui/Thread.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/Wnd.h"
#include "res/Resource.h"

namespace {

TickerState g_ticker;  // user-interface thread only

// Keeps the last (length - n) characters; empty when n reaches the length.
void RemoveFront(std::string& text, std::int32_t n) {
    if (n <= 0) return;
    if (static_cast<std::size_t>(n) >= text.size()) {
        text.clear();
        return;
    }
    text.erase(0, static_cast<std::size_t>(n));
}

void StoreMessage(std::string message) {
    g_ticker.message = std::move(message);
    if (CWnd* main = AfxGetMainWnd()) main->SetTimer(TICKER_TIMER_ID, TICKER_PERIOD_MS);
}

}  // namespace

void ShowTickerMessage(std::string_view message) {
    std::string copy(message);
    if (IsUiThread()) {
        StoreMessage(std::move(copy));
        return;
    }
    // The state belongs to the user-interface thread: hand the message over.
    PostToUiThread([text = std::move(copy)]() mutable { StoreMessage(std::move(text)); });
}

void TickerTick(CWnd& dialog) {
    TickerState& t = g_ticker;
    if (t.phase == 0) {
        t.phase = 1;
        const CRect r = dialog.GetWindowRect();
        if (r.right - r.left >= kWideFrom) {
            t.limit = 140;
            t.step = 2;
            t.message = std::string(TICKER_WIDE_LEAD_IN, ' ') + t.message;
        } else {
            t.limit = 56;
            t.step = 1;
            t.message = std::string(TICKER_NARROW_LEAD_IN, ' ') + t.message;
        }
    }
    // Each phase: the change of the text, the caption where it changed, the end test.
    struct Phase {
        int change;         // 0 none, 1 remove the first `step`, 2 remove one, 3 put a space in front
        std::int32_t ends;  // the counter value that ends the phase (phase 1: the limit)
    };
    static constexpr Phase kPhases[8] = {{0, 0}, {1, 0}, {3, 10}, {0, 2}, {2, 10}, {3, 3}, {0, 4}, {2, 3}};
    if (t.phase < 1 || t.phase > 7) return;
    const Phase& p = kPhases[t.phase];
    switch (p.change) {
        case 1:
            RemoveFront(t.message, t.step);
            break;
        case 2:
            RemoveFront(t.message, 1);
            break;
        case 3:
            t.message.insert(t.message.begin(), ' ');
            break;
        default:
            break;
    }
    if (p.change != 0) dialog.SetWindowText(t.message);
    const std::int32_t ends = t.phase == 1 ? t.limit : p.ends;
    const std::int32_t increment = t.phase == 1 ? t.step : 1;
    if (t.counter >= ends) {
        t.counter = 0;
        if (t.phase == 7) {
            t.phase = 0;
            dialog.KillTimer(TICKER_TIMER_ID);
        } else {
            ++t.phase;
        }
    } else {
        t.counter += increment;
    }
}

TickerState GetTickerState() { return g_ticker; }

void ResetTickerState() { g_ticker = TickerState{}; }
