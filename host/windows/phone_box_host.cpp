/*
 * Connects the telephone box to the main window. The box is built with this host as its event sink
 * and with the local clock as its time source. Phone events become calls of the main page's
 * getPhoneState callback, and area codes go to the app to be stored.
 */
#include "host/windows/phone_box_host.h"

#include <ctime>

#include "host/windows/form_main.h"
#include "host/windows/halvane_app.h"

namespace halvane {

namespace {

// localtime_r fills t in local time; tm_year counts from 1900 and tm_mon from 0, hence the
// offsets.
BoxDateTime LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min};
}

}  // namespace

PhoneBoxHost::PhoneBoxHost(HalvaneApp& app, platform::EventLoop& loop, platform::hid::HidSystem& hid,
                           platform::ui::StatusTextSink& status)
    : app_(app), box_(loop, hid, status, *this, LocalNow) {}

void PhoneBoxHost::PhoneState(int32_t event, int32_t value, int32_t param, std::string_view text) {
    TFormMain& main = app_.FormMain();
    const TCALLBACK& entry = main.Callbacks()[kGetPhoneState];
    // No getPhoneState function is registered, so the event is dropped.
    if (entry.CallBackFunction.empty()) return;
    main.CallbackCall(main.Callbacks().RegisteredBy(kGetPhoneState),
                      PhoneStateCall(entry.CallBackFunction, event, value, param, text), entry.ScriptType);
}

void PhoneBoxHost::storeAreaCode(std::string_view code) { app_.StoreAreaCode(code); }

}  // namespace halvane
