// The 100 script timers of the main window: each calls a polling method for a window's
// page every N ticks of the 1000 ms timer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "host/script/script_page.h"

namespace halvane {

// A polling method, handed the page of its target window.
using TimerMethod = std::function<void(ScriptPage& page)>;

struct TScriptTimer {
    int32_t FormIdx = 0;
    int32_t InterSec = 0;  // 0: off
    int32_t Counter = 0;
    TimerMethod Method;
};

class ScriptTimers {
public:
    static constexpr int32_t kSlots = 100;

    // Slot `idx` := the arguments with its count restarted; an index outside 0..99 is ignored.
    void SetScriptTimer(int32_t formIdx, int32_t idx, TimerMethod method, int32_t interSec);
    const TScriptTimer& slot(int32_t idx) const { return slots_[idx]; }

    // One tick: slots 0..99 in order. `pageOf(formIdx)` finds the target window's page
    // (null: the window is gone and the slot turns itself off); a page showing a document
    // the host may not run script in is skipped. A method's failure ends the tick there
    // and escapes to the caller, unless the page only moved on to another document.
    void Tick(const std::function<ScriptPage*(int32_t formIdx)>& pageOf);

private:
    std::array<TScriptTimer, kSlots> slots_;
};

}  // namespace halvane
