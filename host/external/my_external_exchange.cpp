// The Excel, SMS and number-import members: each forwards to its service and stores its value.
#include "host/external/my_external.h"
#include "host/external/member_values.h"

namespace halvane {

namespace {

// A missing [in, out] argument reads as undefined.
const VARIANT& valueOf(const VARIANT* in) {
    // A value-initialized VARIANT has vt 0, which is VT_EMPTY. It is static so the returned
    // reference stays valid after the call.
    static const VARIANT kEmpty{};
    return in ? *in : kEmpty;
}

}  // namespace

HRESULT TMyExternal::ExportExcelFile(VARIANT FieldObj, VARIANT RsObj, BSTR SaveFileName) {
    return guarded([&] {
        // FieldObj and RsObj are passed on exactly as received. A failure keeps its own HRESULT
        // and description through guarded.
        services_.excel().ExportExcelFile(FieldObj, RsObj, utf8(SaveFileName));
        return com::S_OK;
    });
}

HRESULT TMyExternal::Excel_ReadSheet(BSTR FilePath, BSTR PassWord, VARIANT* SheetGroup) {
    // Cleared outside guarded, so SheetGroup is Empty even when the read throws.
    if (SheetGroup) com::VariantClear(SheetGroup);
    return guarded([&] {
        store(SheetGroup, services_.excel().ReadSheet(utf8(FilePath), utf8(PassWord)));
        return com::S_OK;
    });
}

HRESULT TMyExternal::Excel_ReadColumn(BSTR FilePath, BSTR PassWord, BSTR SheetName, BSTR HeadIndex,
                                      VARIANT* ColumnGroup) {
    // Same pattern as Excel_ReadSheet: ColumnGroup is emptied first, and is written only when
    // ReadColumn returns.
    if (ColumnGroup) com::VariantClear(ColumnGroup);
    return guarded([&] {
        store(ColumnGroup,
              services_.excel().ReadColumn(utf8(FilePath), utf8(PassWord), utf8(SheetName), utf8(HeadIndex)));
        return com::S_OK;
    });
}

HRESULT TMyExternal::Excel_SaveDataToStore(BSTR FilePath, BSTR PassWord, BSTR SheetName, BSTR HeadIndex,
                                           VARIANT DataObj, BSTR GroupID, VARIANT* isOK) {
    // isOK stays Empty if SaveDataToStore throws. Otherwise it holds whatever value the store
    // returned.
    if (isOK) com::VariantClear(isOK);
    return guarded([&] {
        store(isOK, services_.excel().SaveDataToStore(utf8(FilePath), utf8(PassWord), utf8(SheetName),
                                                      utf8(HeadIndex), DataObj, utf8(GroupID)));
        return com::S_OK;
    });
}

HRESULT TMyExternal::Message_Send() {
    return guarded([&] {
        // Takes no arguments; the SMS service works from its own state.
        services_.sms().Message_Send();
        return com::S_OK;
    });
}

HRESULT TMyExternal::Message_UpdateState() {
    return guarded([&] {
        services_.sms().Message_UpdateState();
        return com::S_OK;
    });
}

HRESULT TMyExternal::FileReadLine(VARIANT* BanchNo, VARIANT* FilePath, VARIANT* Eare, VARIANT* NumberType,
                                  VARIANT* ActionTimes, VARIANT* isOK) {
    // Runs without guarded or dataBody and returns S_OK once FileReadLine returns. Missing
    // pointers are read as Empty rather than failing the call.
    com::Variant result = services_.numberImport().FileReadLine(valueOf(BanchNo), valueOf(FilePath), valueOf(Eare),
                                                                valueOf(NumberType), valueOf(ActionTimes));
    // The result is computed before storing, so with a null isOK it is simply dropped.
    store(isOK, std::move(result));
    return com::S_OK;
}

}  // namespace halvane
