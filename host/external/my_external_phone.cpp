// The telephone members: page texts become the box's CP936 bytes, the settings are
// checked and their outcome shown in a box owned by the main window.
#include "host/external/char_set.h"
#include "host/external/my_external.h"
#include "host/external/member_values.h"
#include "platform/com/coercion.h"
#include "platform/text/cp936.h"

namespace halvane {

namespace {

// These three texts are shown by the Phone_ setters: kSetOk after a successful setting, kCommError
// when a box command returns false, and kBadChars when an argument fails the digit check.
constexpr const char* kSetOk = "设置成功!";
constexpr const char* kCommError = "通讯错误，设置失败!";
constexpr const char* kBadChars = "参数包含非法字符，设置失败!";
// ShowMessageBox's icon numbers (style / 16).
constexpr int8_t kInformation = 4;
constexpr int8_t kWarning = 3;
// Passed to showMessageBox where the window members pass the calling window's formIdx_.
constexpr int32_t kMainWindow = -1;
// Forwarded unchanged as Dial's first argument.
constexpr uint8_t kDialMode = 0xFF;

// The box's texts are CP936; what it cannot hold becomes "?".
std::string ansi(BSTR text) { return platform::text::utf8ToCp936Lossy(com::bstrToUtf8(text)); }
// Overload for text that is already UTF-8, such as the result of text() or the checked Tel1.
std::string ansi(const std::string& utf8) { return platform::text::utf8ToCp936Lossy(utf8); }

// Empty and Null give "", numbers their decimal text.
std::string text(const VARIANT* v) { return v ? com::VarToStr(com::derefVariant(*v)) : std::string(); }

// The check runs on the UTF-8 text, before any CP936 conversion.
bool digitsOnly(const std::string& t) { return IsInCharSet(t, kDigitSet); }

}  // namespace

// The box has no caption, button 0 and default button 0, and its result id is discarded; the
// warning icon is used only for rejected input.
void TMyExternal::telephoneBox(const char* text, bool warning) {
    services_.showMessageBox(kMainWindow, text, "", 0, warning ? kWarning : kInformation, 0);
}

HRESULT TMyExternal::Telphone_Dial(BSTR Num) {
    return guarded([&] {
        services_.telephone().boxCommands().Dial(kDialMode, ansi(Num));
        return com::S_OK;
    });
}

HRESULT TMyExternal::Telephone_SingleDial(BSTR Num) {
    return guarded([&] {
        services_.telephone().boxCommands().PressKey(ansi(Num));
        return com::S_OK;
    });
}

HRESULT TMyExternal::Telephone_PressLedBtn(int32_t BtnID) {
    return guarded([&] {
        services_.telephone().boxCommands().PressLedKey(BtnID);
        return com::S_OK;
    });
}

HRESULT TMyExternal::Telphone_CutLine() {
    return guarded([&] {
        TelephoneService& phone = services_.telephone();
        // The line to hang up is read from boxState() at call time.
        phone.boxCommands().HangUp(phone.boxState().CurrentLine);
        return com::S_OK;
    });
}

HRESULT TMyExternal::Telphone_ReadingRecord() {
    return guarded([&] {
        TelephoneService& phone = services_.telephone();
        // The read is issued first, then read-record mode is switched on, then the local flag is
        // set; Telphone_EndRecord clears that flag again.
        phone.boxCommands().ReadRecord("", "");
        phone.boxCommands().SetReadRecordMode(true);
        phone.boxState().IsReadingRecord = true;
        return com::S_OK;
    });
}

HRESULT TMyExternal::Telphone_PlayMusic(VARIANT* IsPlay) {
    return guarded([&] {
        // Only true and false count: a Boolean, or the integers -1 and 0 that equal them.
        if (!IsPlay) return com::S_OK;
        const VARIANT& v = com::derefVariant(*IsPlay);
        // An empty optional means the argument is ignored. For example, VT_I4 1 or the string
        // "true" sends nothing and still returns S_OK.
        std::optional<bool> play;
        if (v.vt == com::VT_BOOL) play = v.boolVal != 0;
        if (v.vt == com::VT_I4 && (v.lVal == 0 || v.lVal == -1)) play = v.lVal != 0;
        if (!play) return com::S_OK;
        TelephoneService& phone = services_.telephone();
        // The play route is set only when starting; stopping goes straight to PlayMusic(false).
        if (*play) phone.setPlayRoute();
        phone.boxCommands().PlayMusic(*play);
        return com::S_OK;
    });
}

HRESULT TMyExternal::Telphone_PhoneTypeName(VARIANT* TypeName) {
    return guarded([&] {
        // The box state's current values are copied into the out parameters; no box command is
        // sent.
        store(TypeName, com::Variant(services_.telephone().boxState().PhoneTypeName));
        return com::S_OK;
    });
}

HRESULT TMyExternal::Phone_IsConnect(VARIANT* IsConnect) {
    return guarded([&] {
        store(IsConnect, com::Variant(services_.telephone().boxState().BoxConnected));
        return com::S_OK;
    });
}

HRESULT TMyExternal::Phone_SetOutCode(VARIANT* Code1, VARIANT* Code2) {
    return guarded([&] {
        const std::string c1 = text(Code1), c2 = text(Code2);
        // Both codes are checked before anything is sent, so one bad code sends neither. A null
        // Code1 or Code2 is checked as "".
        if (!digitsOnly(c1) || !digitsOnly(c2)) {
            telephoneBox(kBadChars, true);
        } else {
            // The result of SetOutsideLineCodes alone picks the text, and the information icon is
            // used in both cases.
            telephoneBox(services_.telephone().boxCommands().SetOutsideLineCodes(c1, c2) ? kSetOk : kCommError, false);
        }
        return com::S_OK;
    });
}

HRESULT TMyExternal::Phone_SetAreaCode(VARIANT* AreaCode) {
    return guarded([&] {
        const std::string code = text(AreaCode);
        // For example, "010" is stored, while "10", "0x1" and "" are rejected. A null AreaCode
        // gives "" and is rejected.
        if (!digitsOnly(code) || code.empty() || code[0] != '0') {
            telephoneBox(kBadChars, true);
        } else {
            // The code is kept by the service rather than sent to the box, so success is shown
            // unconditionally.
            services_.telephone().storeAreaCode(code);
            telephoneBox(kSetOk, false);
        }
        return com::S_OK;
    });
}

HRESULT TMyExternal::Phone_SetWaitTxt(VARIANT* Txt) {
    return guarded([&] {
        // There is no character check here: any text, Empty included, is converted and sent.
        const bool ok = services_.telephone().boxCommands().SetWaitingText(ansi(text(Txt)));
        telephoneBox(ok ? kSetOk : kCommError, false);
        return com::S_OK;
    });
}

HRESULT TMyExternal::Phone_SetStoreKey(int32_t KeyID, VARIANT* Number) {
    return guarded([&] {
        const std::string number = text(Number);
        if (!digitsOnly(number)) {
            telephoneBox(kBadChars, true);
        } else if (!services_.telephone().boxCommands().SetMemoryKey(KeyID, number)) {
            telephoneBox(kCommError, false);
        }
        return com::S_OK;
    });
}

HRESULT TMyExternal::Phone_AddTelbookRec(int32_t nType, BSTR Name, BSTR Company, BSTR Tel1, BSTR Tel2, BSTR Tel3) {
    return guarded([&] {
        const std::string tel1 = com::bstrToUtf8(Tel1);
        // Only Tel1 is checked; Name, Company, Tel2 and Tel3 pass through after conversion.
        if (!digitsOnly(tel1)) {
            telephoneBox(kBadChars, true);
        } else if (!services_.telephone().boxCommands().AddPhoneBookRecord(nType, ansi(Name), ansi(Company), ansi(tel1),
                                                                           ansi(Tel2), ansi(Tel3))) {
            telephoneBox(kCommError, false);
        }
        return com::S_OK;
    });
}

HRESULT TMyExternal::Phone_ClearTelBook() {
    return guarded([&] {
        services_.telephone().boxCommands().ClearPhoneBook();
        return com::S_OK;
    });
}

}  // namespace halvane
