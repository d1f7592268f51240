// Members whose bodies belong to services not in this build yet: each answers
// E_NOTIMPL with its name, so a page sees a clear script error.
#include "host/external/my_external.h"

namespace halvane {

HRESULT TMyExternal::ExportExcelFile(VARIANT, VARIANT, BSTR) {
    return notAvailable("ExportExcelFile");
}
HRESULT TMyExternal::FileReadLine(VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*, VARIANT*) {
    return notAvailable("FileReadLine");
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
