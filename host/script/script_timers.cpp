#include "host/script/script_timers.h"

namespace halvane {

void ScriptTimers::SetScriptTimer(int32_t formIdx, int32_t idx, TimerMethod method, int32_t interSec) {
    if (idx < 0 || idx >= kSlots) return;
    slots_[idx] = TScriptTimer{formIdx, interSec, 0, std::move(method)};
}

void ScriptTimers::Tick(const std::function<ScriptPage*(int32_t)>& pageOf) {
    // Index-based: a method may pump and let the page re-register slots meanwhile.
    for (int32_t i = 0; i < kSlots; ++i) {
        TScriptTimer& t = slots_[i];
        if (t.InterSec == 0) continue;
        if (t.Counter != t.InterSec) {
            ++t.Counter;
            continue;
        }
        t.Counter = 1;
        ScriptPage* page = pageOf(t.FormIdx);
        if (!page || !t.Method) {
            t.InterSec = 0;
            continue;
        }
        // A document the host may not reach is skipped, not switched off: the window
        // may show an allowed page again later.
        if (page->documentOrigin().empty()) continue;
        TimerMethod method = t.Method;  // the slot may be replaced while it runs
        try {
            method(*page);
        } catch (const PushRefused&) {
            // The page moved on to another document during the action.
        }
    }
}

}  // namespace halvane
