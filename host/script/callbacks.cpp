/*
 * Keeps each window's table of named host events with the page function, script language and
 * registering origin bound to each, and builds the script text the host runs to call such a
 * function. forMainWindow and forChildWindow decide which slots carry an event name. Register and
 * Clear match only those names, ignoring letter case, and write entries_ and origins_ at the same
 * index. Each *Call function returns "fn(args);", with numbers in decimal and every text passed
 * through JsStringLiteral.
 */
#include "host/script/callbacks.h"

#include <strings.h>

#include "platform/text/js_string_literal.h"

namespace halvane {

namespace {

using platform::text::JsStringLiteral;

// Equal length is checked first, so a name that is only a prefix of another never matches.
// strncasecmp then compares exactly that many bytes ignoring letter case, so "onrightbutton"
// matches "OnRightButton".
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Makes one statement from the name and argument list; for example, call("bye", "") gives
// "bye();".
std::string call(std::string_view fn, const std::string& args) { return std::string(fn) + "(" + args + ");"; }

std::string num(int32_t n) { return std::to_string(n); }

}  // namespace

CallBacks CallBacks::forMainWindow() {
    CallBacks c;
    const char* names[] = {"OnRightButton", "OnTrayIconClick", "OnFormCloseQuery",
                           "OnFormClose",   "OnDropFiles",     "getPhoneState"};
    // Index i takes names[i], so this list must keep CallBackIndex order, from kOnRightButton at 0
    // to kGetPhoneState at 5.
    for (size_t i = 0; i < 6; ++i) c.entries_[i].CallBackEvent = names[i];
    return c;
}

CallBacks CallBacks::forChildWindow() {
    CallBacks c;
    c.entries_[kOnRightButton].CallBackEvent = "OnRightButton";
    c.entries_[kOnFormCloseQuery].CallBackEvent = "OnFormCloseQuery";
    c.entries_[kOnFormClose].CallBackEvent = "OnFormClose";
    c.entries_[kOnDropFiles].CallBackEvent = "OnDropFiles";
    return c;
}

void CallBacks::Register(std::string_view event, std::string_view function, std::string_view language,
                         std::string_view origin) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        TCALLBACK& e = entries_[i];
        // Unnamed entries are skipped, so on a child window a registration for OnTrayIconClick or
        // getPhoneState changes nothing. An empty event has a different length from every name and
        // so matches nothing.
        if (!e.CallBackEvent.empty() && sameName(e.CallBackEvent, event)) {
            e.CallBackFunction = function;
            e.ScriptType = language;
            origins_[i] = origin;
            return;
        }
    }
}

void CallBacks::Clear(std::string_view event) {
    for (size_t i = 0; i < entries_.size(); ++i) {
        TCALLBACK& e = entries_[i];
        // An empty event clears every entry and keeps going, while a name clears the first match
        // and stops. Event names are never cleared, so a later Register still finds them.
        if (event.empty() || (!e.CallBackEvent.empty() && sameName(e.CallBackEvent, event))) {
            e.CallBackFunction.clear();
            e.ScriptType.clear();
            origins_[i].clear();
            if (!event.empty()) return;
        }
    }
}

std::string RightButtonCall(std::string_view fn, int32_t x, int32_t y, std::string_view id) {
    return call(fn, num(x) + "," + num(y) + "," + JsStringLiteral(id));
}

// The arguments come from the entry's own fields, so nType through sParam6 must be filled before
// the text is built.
std::string TrayIconClickCall(const TCALLBACK& e) {
    return call(e.CallBackFunction, num(e.nType) + "," + num(e.nId) + "," + num(e.nParam1) + "," + num(e.nParam2) +
                                        "," + num(e.nParam3) + "," + JsStringLiteral(e.sParam4) + "," +
                                        JsStringLiteral(e.sParam5) + "," + JsStringLiteral(e.sParam6));
}

std::string FormCloseQueryCall(std::string_view fn, bool willClose) { return call(fn, willClose ? "1" : "0"); }

std::string FormCloseCall(std::string_view fn) { return call(fn, ""); }

std::string DropFilesCall(std::string_view fn, std::string_view url, std::string_view id) {
    return call(fn, JsStringLiteral(url) + "," + JsStringLiteral(id));
}

std::string PhoneStateCall(std::string_view fn, int32_t event, int32_t value, int32_t param, std::string_view text) {
    return call(fn, num(event) + "," + num(value) + "," + num(param) + "," + JsStringLiteral(text));
}

}  // namespace halvane
