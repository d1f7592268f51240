// Members whose bodies belong to services not in this build yet: each answers
// E_NOTIMPL with its name, so a page sees a clear script error.
#include "host/external/my_external.h"

namespace halvane {

HRESULT TMyExternal::Telphone_Dial(BSTR) {
    return notAvailable("Telphone_Dial");
}
HRESULT TMyExternal::Telphone_ReadingRecord() {
    return notAvailable("Telphone_ReadingRecord");
}
HRESULT TMyExternal::Telphone_PlayMusic(VARIANT*) {
    return notAvailable("Telphone_PlayMusic");
}
HRESULT TMyExternal::Telphone_CutLine() {
    return notAvailable("Telphone_CutLine");
}
HRESULT TMyExternal::ExportExcelFile(VARIANT, VARIANT, BSTR) {
    return notAvailable("ExportExcelFile");
}
HRESULT TMyExternal::FileReadLine(VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
    return notAvailable("FileReadLine");
}
HRESULT TMyExternal::Telephone_SingleDial(BSTR) {
    return notAvailable("Telephone_SingleDial");
}
HRESULT TMyExternal::Telephone_PressLedBtn(int32_t) {
    return notAvailable("Telephone_PressLedBtn");
}
HRESULT TMyExternal::Phone_SetOutCode(VARIANT*, VARIANT*) {
    return notAvailable("Phone_SetOutCode");
}
HRESULT TMyExternal::Phone_SetAreaCode(VARIANT*) {
    return notAvailable("Phone_SetAreaCode");
}
HRESULT TMyExternal::Phone_SetWaitTxt(VARIANT*) {
    return notAvailable("Phone_SetWaitTxt");
}
HRESULT TMyExternal::Phone_SetStoreKey(int32_t, VARIANT*) {
    return notAvailable("Phone_SetStoreKey");
}
HRESULT TMyExternal::Phone_AddTelbookRec(int32_t, BSTR, BSTR, BSTR, BSTR, BSTR) {
    return notAvailable("Phone_AddTelbookRec");
}
HRESULT TMyExternal::Phone_ClearTelBook() {
    return notAvailable("Phone_ClearTelBook");
}
HRESULT TMyExternal::Telphone_PhoneTypeName(VARIANT*) {
    return notAvailable("Telphone_PhoneTypeName");
}
HRESULT TMyExternal::Phone_IsConnect(VARIANT*) {
    return notAvailable("Phone_IsConnect");
}
HRESULT TMyExternal::Message_Send() {
    return notAvailable("Message_Send");
}
HRESULT TMyExternal::Message_UpdateState() {
    return notAvailable("Message_UpdateState");
}
HRESULT TMyExternal::Excel_ReadSheet(BSTR, BSTR, VARIANT*) {
    return notAvailable("Excel_ReadSheet");
}
HRESULT TMyExternal::Excel_ReadColumn(BSTR, BSTR, BSTR, BSTR, VARIANT*) {
    return notAvailable("Excel_ReadColumn");
}
HRESULT TMyExternal::Excel_SaveDataToStore(BSTR, BSTR, BSTR, BSTR, VARIANT, BSTR, VARIANT*) {
    return notAvailable("Excel_SaveDataToStore");
}

}  // namespace halvane
