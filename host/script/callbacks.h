// The page functions a window's page registered for host events (six per window),
// and the source texts of the calls the host makes into pages for them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace halvane {

struct TCALLBACK {
    std::string CallBackEvent;
    std::string CallBackFunction;
    std::string ScriptType;
    int32_t FormIdx = 0;
    int32_t nType = 0, nId = 0, nParam1 = 0, nParam2 = 0, nParam3 = 0;
    std::string sParam4, sParam5, sParam6;
};

enum CallBackIndex : size_t {
    kOnRightButton = 0,
    kOnTrayIconClick = 1,
    kOnFormCloseQuery = 2,
    kOnFormClose = 3,
    kOnDropFiles = 4,
    kGetPhoneState = 5,
};

class CallBacks {
public:
    // The main window names all six entries; a child names 0, 2, 3 and 4 only.
    static CallBacks forMainWindow();
    static CallBacks forChildWindow();

    TCALLBACK& operator[](size_t i) { return entries_[i]; }
    const TCALLBACK& operator[](size_t i) const { return entries_[i]; }

    // The first entry whose event name equals `event` in any letter case takes the
    // function and language; no such entry: nothing. `origin` is that of the document
    // registering it: the call is made only into documents of the same origin.
    void Register(std::string_view event, std::string_view function, std::string_view language,
                  std::string_view origin = {});
    // Empty `event`: clears function and language of all six; else of the first match.
    void Clear(std::string_view event);
    // The origin of the document that registered entry i's function.
    const std::string& RegisteredBy(size_t i) const { return origins_[i]; }

private:
    std::array<TCALLBACK, 6> entries_;
    std::array<std::string, 6> origins_;
};

// Source texts of the Script calls; every text argument is a JavaScript string literal,
// so the page receives exactly the host's text and nothing in it can run.
std::string RightButtonCall(std::string_view fn, int32_t x, int32_t y, std::string_view id);
std::string TrayIconClickCall(const TCALLBACK& entry);
std::string FormCloseQueryCall(std::string_view fn, bool willClose);
std::string FormCloseCall(std::string_view fn);
std::string DropFilesCall(std::string_view fn, std::string_view url, std::string_view id);
std::string PhoneStateCall(std::string_view fn, int32_t event, int32_t value, int32_t param, std::string_view text);

}  // namespace halvane
