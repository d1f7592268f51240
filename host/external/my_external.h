// TMyExternal: the script object a window hands to each document it shows. It knows the
// window it serves (FormIdx) and reaches the windows through ExternalServices.
#pragma once

#include <string>
#include <string_view>

#include "host/external/external_services.h"
#include "host/external/my_external_interface.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/ui/screen_queries.h"

namespace halvane {

// The constructor is private, with this ComObject specialization as a friend, so instances can
// only be made through ComObject. It supplies IDispatch from kMyExternalDesc through DispatchImpl,
// and also ISupportErrorInfo.
class TMyExternal : public com::ComObject<TMyExternal, com::DispatchImpl<IMyExternal, kMyExternalDesc>,
                                          com::ISupportErrorInfo> {
public:
    // The window this object serves, fixed at construction: -1 for the main window, 0..99 for a
    // child slot.
    int32_t formIdx() const { return formIdx_; }
    const std::string& scriptType() const { return scriptType_; }

    // Reports S_OK only for IMyExternal, the interface whose failures guarded and dataBody
    // describe. Every other interface gets S_FALSE.
    HRESULT InterfaceSupportsErrorInfo(com::REFIID iid) override {
        return iid == IMyExternal::kIid ? com::S_OK : com::S_FALSE;
    }

    // Each member overrides IMyExternal, so its name, parameter types and order must match that
    // interface exactly.
    HRESULT ShowMessageBox(BSTR MsgText, BSTR MsgCaption, int8_t MsgButton, int8_t MsgIcon, int8_t MsgDefBtn, VARIANT* MsgResult) override;
    HRESULT NewChildForm(BSTR IDString, BSTR Caption, BSTR URL, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height, int8_t ScreenCenter, int8_t FormMode, int8_t FormStyle, int8_t BorderStyle, int8_t MinimizeIcon, int8_t MaximizeIcon, int8_t ShowInTask, int8_t WindowState, VARIANT* Ret) override;
    HRESULT SetApplication(BSTR Title, int8_t TrayIcon, int8_t MinOnClose, int8_t Sizeable) override;
    HRESULT GetScreenSize(VARIANT* SizeObj) override;
    HRESULT GetFormIdx(VARIANT* Ret) override;
    // This is one of the few members that takes a window index from the page. The others use
    // formIdx_.
    HRESULT ExecScript(int32_t FormIdx, BSTR strScriptCmd, BSTR strScriptType) override;
    HRESULT GetDocumentObject(int32_t FormIdx, VARIANT* Ret) override;
    HRESULT CloseChildForm() override;
    HRESULT SetFormPosition(int32_t PosX, int32_t PosY, int32_t Width, int32_t Height) override;
    HRESULT SetFormSkin(BSTR SkinName) override;
    HRESULT ShowBalloonHint(BSTR Text1, BSTR Text2, BSTR Text3, int32_t nTimeOutSec, int32_t nType, int32_t nParam) override;
    HRESULT SetFormResult(VARIANT RetVal) override;
    HRESULT RegCallBack(BSTR CallBackEvent, BSTR CallBackFunction, BSTR ScriptType, VARIANT* RetVal) override;
    HRESULT ShowPopupMenu(int32_t PosX, int32_t PosY, VARIANT MenuObj) override;
    // The database, file and server-file members run their bodies through dataBody, so every
    // failure in them reaches the page as E_UNEXPECTED.
    HRESULT readConnectionString(VARIANT* Ret) override;
    HRESULT execSql(BSTR Sql, VARIANT* Ret) override;
    HRESULT DataHelper_select(VARIANT* entity, VARIANT* table) override;
    HRESULT DataHelper_update(VARIANT* entity, VARIANT* IDGroup, VARIANT* isOK) override;
    HRESULT DataHelper_delete(VARIANT* entity, VARIANT* IDGroup, VARIANT* isOK) override;
    HRESULT DataHelper_selectSql(BSTR Sql, BSTR TableName, VARIANT* DataXML) override;
    HRESULT DataHelper_insert(VARIANT* entity, VARIANT* IDGroup, VARIANT* isOK) override;
    HRESULT UpFile(BSTR FilePath, BSTR FileName, VARIANT_BOOL ShowProgress, VARIANT* isOK) override;
    HRESULT DownFile(BSTR PathName, BSTR FileName, BSTR SaveFileName, VARIANT_BOOL ShowProgress, VARIANT* isOK) override;
    HRESULT OpenFile(VARIANT* FilePath) override;
    HRESULT LoadFile(VARIANT* FilePath) override;
    HRESULT DeleteServerFile(BSTR FilePath, BSTR FileName, VARIANT* isOK) override;
    HRESULT DataHelper_getTable(BSTR Sql, VARIANT* datatable) override;
    HRESULT ApplicationPath(VARIANT* Path) override;
    HRESULT DownFile_NotSelect(BSTR ServerFilePath, BSTR ServerFileName, BSTR SaveFilePath, BSTR SaveFileName, VARIANT_BOOL ShowProgress, VARIANT* isOK) override;
    HRESULT FileIsExist(BSTR FileFullName, VARIANT* IsExist) override;
    HRESULT DataHelper_Dispose(VARIANT* DataObj) override;
    HRESULT RegCBTimer(int32_t FormIdx, int32_t Idx, int32_t InterSec, BSTR CBFun) override;
    HRESULT FilesCopy(BSTR OldPath, BSTR FileName) override;
    HRESULT FilesDelete(BSTR FilePath) override;
    HRESULT FilesMove(BSTR OldPath, BSTR FileName) override;
    HRESULT FlashTrayIcon(int32_t FormIdx, int16_t OnOff, int16_t nType, int16_t nId, int32_t nParam1, int32_t nParam2, int32_t nParam3, BSTR sParam4, BSTR sParam5, BSTR sParam6) override;
    HRESULT SetFormCloseQueryText(BSTR QueryText) override;
    HRESULT ExpendWindow(int32_t nExpend) override;
    HRESULT FlashWindow() override;
    HRESULT SetDragFile(int32_t IsDragFile) override;
    HRESULT Telphone_Dial(BSTR Num) override;
    HRESULT Telphone_StartRecord(BSTR dirName, VARIANT* Mp3FileName) override;
    HRESULT Telphone_EndRecord(VARIANT* isOK) override;
    HRESULT Telphone_ReadingRecord() override;
    HRESULT Telphone_UpSpeech(BSTR SpeechFileName, BSTR SpeechFileLoadPath, VARIANT* SaveFilePath) override;
    HRESULT Telphone_PlaySpeech(BSTR ServerPath, BSTR ServerFile, BSTR SavePath, BSTR SaveFile, VARIANT* isOK) override;
    HRESULT Telphone_PlayMusic(VARIANT* IsPlay) override;
    HRESULT Telphone_CutLine() override;
    HRESULT Information_Send(VARIANT SmsObj) override;
    HRESULT Email_Send(VARIANT EmailObj) override;
    HRESULT Direct_Create(BSTR Path, VARIANT* isOK) override;
    HRESULT Direct_Delete(BSTR Path, VARIANT* isOK) override;
    HRESULT Direct_Read(BSTR Path, VARIANT* FilesGroup) override;
    HRESULT FilesCreate(BSTR Path, BSTR FileName, VARIANT* Content, VARIANT* isOK) override;
    HRESULT Fax_Send(VARIANT FaxObj) override;
    HRESULT FilesRead(BSTR Path, BSTR FileName, VARIANT* Cotent) override;
    HRESULT ExportExcelFile(VARIANT FieldObj, VARIANT RsObj, BSTR SaveFileName) override;
    HRESULT FileSize(BSTR FilePath, VARIANT* Size) override;
    // Every argument is a VARIANT pointer. Missing inputs are read as Empty values, not rejected.
    HRESULT FileReadLine(VARIANT* BanchNo, VARIANT* FilePath, VARIANT* Eare, VARIANT* NumberType, VARIANT* ActionTimes, VARIANT* isOK) override;
    HRESULT DataHelper_selectJson(VARIANT* strSql, VARIANT* strJson) override;
    HRESULT FormClearRegEvent(BSTR EventName) override;
    HRESULT Telephone_SingleDial(BSTR Num) override;
    HRESULT Telephone_PressLedBtn(int32_t BtnID) override;
    HRESULT Direct_Exist(BSTR Path, VARIANT* IsExist) override;
    HRESULT FileCopy_Nodialog(BSTR SourceFilePath, BSTR ToFilePath) override;
    HRESULT FileMove_Nodialog(BSTR SourceFilePath, BSTR ToFilePath) override;
    HRESULT Phone_SetOutCode(VARIANT* Code1, VARIANT* Code2) override;
    HRESULT Phone_SetAreaCode(VARIANT* AreaCode) override;
    HRESULT Phone_SetWaitTxt(VARIANT* Txt) override;
    HRESULT Phone_SetStoreKey(int32_t KeyID, VARIANT* Number) override;
    HRESULT Phone_AddTelbookRec(int32_t nType, BSTR Name, BSTR Company, BSTR Tel1, BSTR Tel2, BSTR Tel3) override;
    HRESULT Phone_ClearTelBook() override;
    HRESULT Direct_Load(BSTR DefultFileName, VARIANT* SavePath) override;
    HRESULT Telphone_PhoneTypeName(VARIANT* TypeName) override;
    HRESULT Phone_IsConnect(VARIANT* IsConnect) override;
    HRESULT Message_Send() override;
    HRESULT Message_UpdateState() override;
    HRESULT OpenIE(VARIANT* UrlValue) override;
    HRESULT Excel_ReadSheet(BSTR FilePath, BSTR PassWord, VARIANT* SheetGroup) override;
    HRESULT Excel_ReadColumn(BSTR FilePath, BSTR PassWord, BSTR SheetName, BSTR HeadIndex, VARIANT* ColumnGroup) override;
    HRESULT Excel_SaveDataToStore(BSTR FilePath, BSTR PassWord, BSTR SheetName, BSTR HeadIndex, VARIANT DataObj, BSTR GroupID, VARIANT* isOK) override;

private:
    friend class com::ComObject<TMyExternal, com::DispatchImpl<IMyExternal, kMyExternalDesc>,
                                com::ISupportErrorInfo>;
    // Only a reference to services is kept, so the ExternalServices object must outlive every
    // TMyExternal made with it.
    TMyExternal(ExternalServices& services, int32_t formIdx) : services_(services), formIdx_(formIdx) {}

    // Runs a member body: an escaping failure becomes the call's HRESULT and description.
    template <class Body>
    HRESULT guarded(Body&& body) {
        // The body must return an HRESULT, which is passed through. An escaping exception is
        // reported for IMyExternal with "MyExternal" as its source.
        return com::guardedCall(IMyExternal::kIid, "MyExternal", std::forward<Body>(body));
    }
    // A telephone setting's outcome: information or warning, owned by the main window.
    void telephoneBox(const char* text, bool warning);
    // A data method's body: a failure escaping it reaches the page as E_UNEXPECTED.
    template <class Body>
    HRESULT dataBody(Body&& body) {
        // Catches everything, including exceptions not derived from std::exception. It drops their
        // message and reports only the generic E_UNEXPECTED description, unlike guarded. The body
        // returns nothing; success is always S_OK.
        try {
            body();
            return com::S_OK;
        } catch (...) {
            return com::reportError(com::E_UNEXPECTED, {com::describeHResult(com::E_UNEXPECTED), "MyExternal",
                                                        IMyExternal::kIid, {}, 0});
        }
    }

    // Not owned; it is shared with every other TMyExternal on the same services.
    ExternalServices& services_;
    int32_t formIdx_;
    // Starts empty, and no member shown here assigns it.
    std::string scriptType_;
};

}  // namespace halvane
