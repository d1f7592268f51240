// Members whose bodies belong to services not in this build yet: each answers
// E_NOTIMPL with its name, so a page sees a clear script error.
#include "host/external/my_external.h"

namespace halvane {

HRESULT TMyExternal::UpFile(BSTR, BSTR, VARIANT_BOOL, VARIANT*) {
    return notAvailable("UpFile");
}
HRESULT TMyExternal::DownFile(BSTR, BSTR, BSTR, VARIANT_BOOL, VARIANT*) {
    return notAvailable("DownFile");
}
HRESULT TMyExternal::OpenFile(VARIANT*) {
    return notAvailable("OpenFile");
}
HRESULT TMyExternal::LoadFile(VARIANT*) {
    return notAvailable("LoadFile");
}
HRESULT TMyExternal::DeleteServerFile(BSTR, BSTR, VARIANT*) {
    return notAvailable("DeleteServerFile");
}
HRESULT TMyExternal::DownFile_NotSelect(BSTR, BSTR, BSTR, BSTR, VARIANT_BOOL, VARIANT*) {
    return notAvailable("DownFile_NotSelect");
}
HRESULT TMyExternal::FileIsExist(BSTR, VARIANT*) {
    return notAvailable("FileIsExist");
}
HRESULT TMyExternal::FilesCopy(BSTR, BSTR) {
    return notAvailable("FilesCopy");
}
HRESULT TMyExternal::FilesDelete(BSTR) {
    return notAvailable("FilesDelete");
}
HRESULT TMyExternal::FilesMove(BSTR, BSTR) {
    return notAvailable("FilesMove");
}
HRESULT TMyExternal::Telphone_Dial(BSTR) {
    return notAvailable("Telphone_Dial");
}
HRESULT TMyExternal::Telphone_ReadingRecord() {
    return notAvailable("Telphone_ReadingRecord");
}
HRESULT TMyExternal::Telphone_UpSpeech(BSTR, BSTR, VARIANT*) {
    return notAvailable("Telphone_UpSpeech");
}
HRESULT TMyExternal::Telphone_PlaySpeech(BSTR, BSTR, BSTR, BSTR, VARIANT*) {
    return notAvailable("Telphone_PlaySpeech");
}
HRESULT TMyExternal::Telphone_PlayMusic(VARIANT*) {
    return notAvailable("Telphone_PlayMusic");
}
HRESULT TMyExternal::Telphone_CutLine() {
    return notAvailable("Telphone_CutLine");
}
HRESULT TMyExternal::Direct_Create(BSTR, VARIANT*) {
    return notAvailable("Direct_Create");
}
HRESULT TMyExternal::Direct_Delete(BSTR, VARIANT*) {
    return notAvailable("Direct_Delete");
}
HRESULT TMyExternal::FilesCreate(BSTR, BSTR, VARIANT*, VARIANT*) {
    return notAvailable("FilesCreate");
}
HRESULT TMyExternal::FilesRead(BSTR, BSTR, VARIANT*) {
    return notAvailable("FilesRead");
}
HRESULT TMyExternal::ExportExcelFile(VARIANT, VARIANT, BSTR) {
    return notAvailable("ExportExcelFile");
}
HRESULT TMyExternal::FileSize(BSTR, VARIANT*) {
    return notAvailable("FileSize");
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
HRESULT TMyExternal::Direct_Exist(BSTR, VARIANT*) {
    return notAvailable("Direct_Exist");
}
HRESULT TMyExternal::FileCopy_Nodialog(BSTR, BSTR) {
    return notAvailable("FileCopy_Nodialog");
}
HRESULT TMyExternal::FileMove_Nodialog(BSTR, BSTR) {
    return notAvailable("FileMove_Nodialog");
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
HRESULT TMyExternal::Direct_Load(BSTR, VARIANT*) {
    return notAvailable("Direct_Load");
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
