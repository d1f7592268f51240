// IMyExternal, the dual interface every page reaches as window.external, and its
// description (the Halvane type library): 81 methods, DISPIDs 0xC9..0x119.
#pragma once

#include "platform/com/type_description.h"

namespace halvane {

using com::BSTR;
using com::HRESULT;
using com::VARIANT;
using com::VARIANT_BOOL;

// Every method returns an HRESULT and hands values back through VARIANT* parameters; which of
// those are the call's result is decided by the flags in kMyExternalMembers, not here. Declaration
// order fixes the v-table slots, and kMyExternalMembers must list the members in that same order,
// so a method added or moved here has to be added or moved at the same position in the table.
struct IMyExternal : com::IDispatch {
    // Interface identifier of IMyExternal; kMyExternalDesc passes the same constant into the type
    // description, so both always name one interface.
    static constexpr com::GUID kIid = com::makeGuid("{9901043F-C0BC-4B68-888A-046440177728}");
    using Base = com::IDispatch;

    // MsgButton, MsgIcon and MsgDefBtn are small integers passed through unchanged; the telephone
    // members call the same service with icons 3 and 4. MsgResult receives the int32 id that
    // showMessageBox returns.
    virtual HRESULT ShowMessageBox(BSTR MsgText, BSTR MsgCaption, int8_t MsgButton, int8_t MsgIcon, int8_t MsgDefBtn, VARIANT* MsgResult) = 0;
    // Fifteen inputs are bundled by ReadChildFormRequest; the int8 flags are forwarded as given.
    // Ret is set to Null before the request is read, so any failure after that point leaves Null
    // rather than Empty in Ret.
    virtual HRESULT NewChildForm(BSTR IDString, BSTR Caption, BSTR URL, int32_t PosX, int32_t PosY, int32_t Width, int32_t Height, int8_t ScreenCenter, int8_t FormMode, int8_t FormStyle, int8_t BorderStyle, int8_t MinimizeIcon, int8_t MaximizeIcon, int8_t ShowInTask, int8_t WindowState, VARIANT* Ret) = 0;
    // No form index is passed, unlike most window members, so the title and the three int8 flags
    // go to setApplication without naming a window.
    virtual HRESULT SetApplication(BSTR Title, int8_t TrayIcon, int8_t MinOnClose, int8_t Sizeable) = 0;
    // It is the only single-VARIANT* getter whose descriptor sets inOutMask = 1 instead of retval.
    virtual HRESULT GetScreenSize(VARIANT* SizeObj) = 0;
    virtual HRESULT GetFormIdx(VARIANT* Ret) = 0;
    // The target window is named explicitly by FormIdx, whereas CloseChildForm, SetFormPosition
    // and SetFormResult act on the calling window.
    virtual HRESULT ExecScript(int32_t FormIdx, BSTR strScriptCmd, BSTR strScriptType) = 0;
    // This member never reports failure: every exception is swallowed, S_OK is returned, and Ret
    // is left Empty.
    virtual HRESULT GetDocumentObject(int32_t FormIdx, VARIANT* Ret) = 0;
    // Closes the calling window (formIdx_); it takes no index.
    virtual HRESULT CloseChildForm() = 0;
    virtual HRESULT SetFormPosition(int32_t PosX, int32_t PosY, int32_t Width, int32_t Height) = 0;
    // When setFormSkin rejects the name, the call fails with E_INVALIDARG.
    virtual HRESULT SetFormSkin(BSTR SkinName) = 0;
    virtual HRESULT ShowBalloonHint(BSTR Text1, BSTR Text2, BSTR Text3, int32_t nTimeOutSec, int32_t nType, int32_t nParam) = 0;
    // RetVal is taken by value; a by-reference argument is dereferenced before it reaches
    // setFormResult.
    virtual HRESULT SetFormResult(VARIANT RetVal) = 0;
    virtual HRESULT RegCallBack(BSTR CallBackEvent, BSTR CallBackFunction, BSTR ScriptType, VARIANT* RetVal) = 0;
    // MenuObj must be an object whose members are read by name. A member that reads back Empty
    // fails the call with DISP_E_MEMBERNOTFOUND.
    virtual HRESULT ShowPopupMenu(int32_t PosX, int32_t PosY, VARIANT MenuObj) = 0;
    virtual HRESULT readConnectionString(VARIANT* Ret) = 0;
    virtual HRESULT execSql(BSTR Sql, VARIANT* Ret) = 0;
    // DataHelper_select through DataHelper_insert are declared in a different order from their
    // DISPIDs (0xDA, 0xDC, 0xDD, 0xD9, 0xDB). The descriptor table follows this declaration order,
    // so v-table position and DISPID have to be kept apart when editing either.
    virtual HRESULT DataHelper_select(VARIANT* entity, VARIANT* table) = 0;
    virtual HRESULT DataHelper_update(VARIANT* entity, VARIANT* IDGroup, VARIANT* isOK) = 0;
    virtual HRESULT DataHelper_delete(VARIANT* entity, VARIANT* IDGroup, VARIANT* isOK) = 0;
    virtual HRESULT DataHelper_selectSql(BSTR Sql, BSTR TableName, VARIANT* DataXML) = 0;
    virtual HRESULT DataHelper_insert(VARIANT* entity, VARIANT* IDGroup, VARIANT* isOK) = 0;
    // ShowProgress is a VARIANT_BOOL here and in both DownFile members, unlike the int8 flags used
    // by the window members.
    virtual HRESULT UpFile(BSTR FilePath, BSTR FileName, VARIANT_BOOL ShowProgress, VARIANT* isOK) = 0;
    virtual HRESULT DownFile(BSTR PathName, BSTR FileName, BSTR SaveFileName, VARIANT_BOOL ShowProgress, VARIANT* isOK) = 0;
    // FilePath carries no retval flag in the descriptor, whereas LoadFile's identical parameter
    // does.
    virtual HRESULT OpenFile(VARIANT* FilePath) = 0;
    virtual HRESULT LoadFile(VARIANT* FilePath) = 0;
    virtual HRESULT DeleteServerFile(BSTR FilePath, BSTR FileName, VARIANT* isOK) = 0;
    virtual HRESULT DataHelper_getTable(BSTR Sql, VARIANT* datatable) = 0;
    virtual HRESULT ApplicationPath(VARIANT* Path) = 0;
    virtual HRESULT DownFile_NotSelect(BSTR ServerFilePath, BSTR ServerFileName, BSTR SaveFilePath, BSTR SaveFileName, VARIANT_BOOL ShowProgress, VARIANT* isOK) = 0;
    virtual HRESULT FileIsExist(BSTR FileFullName, VARIANT* IsExist) = 0;
    virtual HRESULT DataHelper_Dispose(VARIANT* DataObj) = 0;
    // FormIdx, Idx and InterSec are forwarded unchanged to regCBTimer; only CBFun is converted to
    // UTF-8.
    virtual HRESULT RegCBTimer(int32_t FormIdx, int32_t Idx, int32_t InterSec, BSTR CBFun) = 0;
    virtual HRESULT FilesCopy(BSTR OldPath, BSTR FileName) = 0;
    virtual HRESULT FilesDelete(BSTR FilePath) = 0;
    virtual HRESULT FilesMove(BSTR OldPath, BSTR FileName) = 0;
    // Any nonzero OnOff counts as true. The other nine arguments fill one TCALLBACK record, with
    // the BSTRs converted to UTF-8, and that record is handed to flashTrayIcon.
    virtual HRESULT FlashTrayIcon(int32_t FormIdx, int16_t OnOff, int16_t nType, int16_t nId, int32_t nParam1, int32_t nParam2, int32_t nParam3, BSTR sParam4, BSTR sParam5, BSTR sParam6) = 0;
    // Applies to the calling window only.
    virtual HRESULT SetFormCloseQueryText(BSTR QueryText) = 0;
    virtual HRESULT ExpendWindow(int32_t nExpend) = 0;
    virtual HRESULT FlashWindow() = 0;
    virtual HRESULT SetDragFile(int32_t IsDragFile) = 0;
    // Num is converted to CP936 bytes and sent to Dial together with the fixed kDialMode value.
    virtual HRESULT Telphone_Dial(BSTR Num) = 0;
    // The recording path is the application page path followed by dirName and a new name, with no
    // extension added. dirName must therefore end in its own separator. Mp3FileName receives that
    // name with ".MP3" appended.
    virtual HRESULT Telphone_StartRecord(BSTR dirName, VARIANT* Mp3FileName) = 0;
    // isOK reports whether stopCallRecording succeeded. IsReadingRecord is cleared in either case,
    // which undoes Telphone_ReadingRecord.
    virtual HRESULT Telphone_EndRecord(VARIANT* isOK) = 0;
    // Switches the box into read-record mode and sets IsReadingRecord, which Telphone_EndRecord
    // clears.
    virtual HRESULT Telphone_ReadingRecord() = 0;
    virtual HRESULT Telphone_UpSpeech(BSTR SpeechFileName, BSTR SpeechFileLoadPath, VARIANT* SaveFilePath) = 0;
    virtual HRESULT Telphone_PlaySpeech(BSTR ServerPath, BSTR ServerFile, BSTR SavePath, BSTR SaveFile, VARIANT* isOK) = 0;
    // IsPlay is an input despite being a pointer. Only a Boolean, or an integer 0 or -1, has any
    // effect; every other value is ignored with S_OK.
    virtual HRESULT Telphone_PlayMusic(VARIANT* IsPlay) = 0;
    // Hangs up the line reported by the box state's CurrentLine.
    virtual HRESULT Telphone_CutLine() = 0;
    virtual HRESULT Information_Send(VARIANT SmsObj) = 0;
    virtual HRESULT Email_Send(VARIANT EmailObj) = 0;
    virtual HRESULT Direct_Create(BSTR Path, VARIANT* isOK) = 0;
    virtual HRESULT Direct_Delete(BSTR Path, VARIANT* isOK) = 0;
    virtual HRESULT Direct_Read(BSTR Path, VARIANT* FilesGroup) = 0;
    virtual HRESULT FilesCreate(BSTR Path, BSTR FileName, VARIANT* Content, VARIANT* isOK) = 0;
    virtual HRESULT Fax_Send(VARIANT FaxObj) = 0;
    virtual HRESULT FilesRead(BSTR Path, BSTR FileName, VARIANT* Cotent) = 0;
    virtual HRESULT ExportExcelFile(VARIANT FieldObj, VARIANT RsObj, BSTR SaveFileName) = 0;
    virtual HRESULT FileSize(BSTR FilePath, VARIANT* Size) = 0;
    // All six parameters are VARIANT*, and the descriptor flags the last one, isOK, as retval.
    virtual HRESULT FileReadLine(VARIANT* BanchNo, VARIANT* FilePath, VARIANT* Eare, VARIANT* NumberType, VARIANT* ActionTimes, VARIANT* isOK) = 0;
    // Here the declaration order again differs from DISPID order: DataHelper_selectJson is 0x105
    // while the FormClearRegEvent that follows it is 0x104.
    virtual HRESULT DataHelper_selectJson(VARIANT* strSql, VARIANT* strJson) = 0;
    virtual HRESULT FormClearRegEvent(BSTR EventName) = 0;
    virtual HRESULT Telephone_SingleDial(BSTR Num) = 0;
    virtual HRESULT Telephone_PressLedBtn(int32_t BtnID) = 0;
    virtual HRESULT Direct_Exist(BSTR Path, VARIANT* IsExist) = 0;
    virtual HRESULT FileCopy_Nodialog(BSTR SourceFilePath, BSTR ToFilePath) = 0;
    virtual HRESULT FileMove_Nodialog(BSTR SourceFilePath, BSTR ToFilePath) = 0;
    // Both codes are inputs and must pass the digit check. The outcome is shown in a message box
    // instead of being returned.
    virtual HRESULT Phone_SetOutCode(VARIANT* Code1, VARIANT* Code2) = 0;
    // Accepted only when the code is all digits, non-empty and starts with '0'. The code is stored
    // through storeAreaCode rather than sent as a box command.
    virtual HRESULT Phone_SetAreaCode(VARIANT* AreaCode) = 0;
    virtual HRESULT Phone_SetWaitTxt(VARIANT* Txt) = 0;
    // Number must be digits. A successful setting shows no box; only failures are reported.
    virtual HRESULT Phone_SetStoreKey(int32_t KeyID, VARIANT* Number) = 0;
    // Only Tel1 is checked for digits; the other texts are forwarded after CP936 conversion.
    virtual HRESULT Phone_AddTelbookRec(int32_t nType, BSTR Name, BSTR Company, BSTR Tel1, BSTR Tel2, BSTR Tel3) = 0;
    virtual HRESULT Phone_ClearTelBook() = 0;
    virtual HRESULT Direct_Load(BSTR DefultFileName, VARIANT* SavePath) = 0;
    virtual HRESULT Telphone_PhoneTypeName(VARIANT* TypeName) = 0;
    // Reports BoxConnected from the box state.
    virtual HRESULT Phone_IsConnect(VARIANT* IsConnect) = 0;
    virtual HRESULT Message_Send() = 0;
    virtual HRESULT Message_UpdateState() = 0;
    // UrlValue may not be null (E_POINTER); any value is turned into text before openIE.
    virtual HRESULT OpenIE(VARIANT* UrlValue) = 0;
    virtual HRESULT Excel_ReadSheet(BSTR FilePath, BSTR PassWord, VARIANT* SheetGroup) = 0;
    virtual HRESULT Excel_ReadColumn(BSTR FilePath, BSTR PassWord, BSTR SheetName, BSTR HeadIndex, VARIANT* ColumnGroup) = 0;
    virtual HRESULT Excel_SaveDataToStore(BSTR FilePath, BSTR PassWord, BSTR SheetName, BSTR HeadIndex, VARIANT DataObj, BSTR GroupID, VARIANT* isOK) = 0;

protected:
    // The protected destructor keeps the interface from being deleted through an IMyExternal
    // pointer; lifetime goes through the reference counting that IDispatch inherits.
    ~IMyExternal() = default;
};

// Members in v-table order; parameter names as the library declares them.
inline constexpr com::MemberDesc kMyExternalMembers[] = {
    // clang-format off
    com::method<&IMyExternal::ShowMessageBox>(0xC9, "ShowMessageBox", "MsgText,MsgCaption,MsgButton,MsgIcon,MsgDefBtn,MsgResult", {.retval = true}),
    com::method<&IMyExternal::NewChildForm>(0xCA, "NewChildForm", "IDString,Caption,URL,PosX,PosY,Width,Height,ScreenCenter,FormMode,FormStyle,BorderStyle,MinimizeIcon,MaximizeIcon,ShowInTask,WindowState,Ret", {.retval = true}),
    com::method<&IMyExternal::SetApplication>(0xCB, "SetApplication", "Title,TrayIcon,MinOnClose,Sizeable"),
    com::method<&IMyExternal::GetScreenSize>(0xCC, "GetScreenSize", "SizeObj", {.inOutMask = 1}),
    com::method<&IMyExternal::GetFormIdx>(0xCD, "GetFormIdx", "Ret", {.retval = true}),
    com::method<&IMyExternal::ExecScript>(0xCE, "ExecScript", "FormIdx,strScriptCmd,strScriptType"),
    com::method<&IMyExternal::GetDocumentObject>(0xCF, "GetDocumentObject", "FormIdx,Ret", {.retval = true}),
    com::method<&IMyExternal::CloseChildForm>(0xD0, "CloseChildForm", ""),
    com::method<&IMyExternal::SetFormPosition>(0xD1, "SetFormPosition", "PosX,PosY,Width,Height"),
    com::method<&IMyExternal::SetFormSkin>(0xD2, "SetFormSkin", "SkinName"),
    com::method<&IMyExternal::ShowBalloonHint>(0xD3, "ShowBalloonHint", "Text1,Text2,Text3,nTimeOutSec,nType,nParam"),
    com::method<&IMyExternal::SetFormResult>(0xD4, "SetFormResult", "RetVal"),
    com::method<&IMyExternal::RegCallBack>(0xD5, "RegCallBack", "CallBackEvent,CallBackFunction,ScriptType,RetVal", {.retval = true}),
    com::method<&IMyExternal::ShowPopupMenu>(0xD6, "ShowPopupMenu", "PosX,PosY,MenuObj"),
    com::method<&IMyExternal::readConnectionString>(0xD7, "readConnectionString", "Ret", {.retval = true}),
    com::method<&IMyExternal::execSql>(0xD8, "execSql", "Sql,Ret", {.retval = true}),
    com::method<&IMyExternal::DataHelper_select>(0xDA, "DataHelper_select", "entity,table", {.retval = true}),
    com::method<&IMyExternal::DataHelper_update>(0xDC, "DataHelper_update", "entity,IDGroup,isOK", {.retval = true}),
    com::method<&IMyExternal::DataHelper_delete>(0xDD, "DataHelper_delete", "entity,IDGroup,isOK", {.retval = true}),
    com::method<&IMyExternal::DataHelper_selectSql>(0xD9, "DataHelper_selectSql", "Sql,TableName,DataXML", {.retval = true}),
    com::method<&IMyExternal::DataHelper_insert>(0xDB, "DataHelper_insert", "entity,IDGroup,isOK", {.retval = true}),
    com::method<&IMyExternal::UpFile>(0xDE, "UpFile", "FilePath,FileName,ShowProgress,isOK", {.retval = true}),
    com::method<&IMyExternal::DownFile>(0xDF, "DownFile", "PathName,FileName,SaveFileName,ShowProgress,isOK", {.retval = true}),
    com::method<&IMyExternal::OpenFile>(0xE0, "OpenFile", "FilePath"),
    com::method<&IMyExternal::LoadFile>(0xE1, "LoadFile", "FilePath", {.retval = true}),
    com::method<&IMyExternal::DeleteServerFile>(0xE2, "DeleteServerFile", "FilePath,FileName,isOK", {.retval = true}),
    com::method<&IMyExternal::DataHelper_getTable>(0xE3, "DataHelper_getTable", "Sql,datatable", {.retval = true}),
    com::method<&IMyExternal::ApplicationPath>(0xE4, "ApplicationPath", "Path", {.retval = true}),
    com::method<&IMyExternal::DownFile_NotSelect>(0xE5, "DownFile_NotSelect", "ServerFilePath,ServerFileName,SaveFilePath,SaveFileName,ShowProgress,isOK", {.retval = true}),
    com::method<&IMyExternal::FileIsExist>(0xE6, "FileIsExist", "FileFullName,IsExist", {.retval = true}),
    com::method<&IMyExternal::DataHelper_Dispose>(0xE7, "DataHelper_Dispose", "DataObj"),
    com::method<&IMyExternal::RegCBTimer>(0xE8, "RegCBTimer", "FormIdx,Idx,InterSec,CBFun"),
    com::method<&IMyExternal::FilesCopy>(0xE9, "FilesCopy", "OldPath,FileName"),
    com::method<&IMyExternal::FilesDelete>(0xEA, "FilesDelete", "FilePath"),
    com::method<&IMyExternal::FilesMove>(0xEB, "FilesMove", "OldPath,FileName"),
    com::method<&IMyExternal::FlashTrayIcon>(0xEC, "FlashTrayIcon", "FormIdx,OnOff,nType,nId,nParam1,nParam2,nParam3,sParam4,sParam5,sParam6"),
    com::method<&IMyExternal::SetFormCloseQueryText>(0xED, "SetFormCloseQueryText", "QueryText"),
    com::method<&IMyExternal::ExpendWindow>(0xEE, "ExpendWindow", "nExpend"),
    com::method<&IMyExternal::FlashWindow>(0xEF, "FlashWindow", ""),
    com::method<&IMyExternal::SetDragFile>(0xF0, "SetDragFile", "IsDragFile"),
    com::method<&IMyExternal::Telphone_Dial>(0xF1, "Telphone_Dial", "Num"),
    com::method<&IMyExternal::Telphone_StartRecord>(0xF2, "Telphone_StartRecord", "dirName,Mp3FileName", {.retval = true}),
    com::method<&IMyExternal::Telphone_EndRecord>(0xF3, "Telphone_EndRecord", "isOK", {.retval = true}),
    com::method<&IMyExternal::Telphone_ReadingRecord>(0xF4, "Telphone_ReadingRecord", ""),
    com::method<&IMyExternal::Telphone_UpSpeech>(0xF5, "Telphone_UpSpeech", "SpeechFileName,SpeechFileLoadPath,SaveFilePath", {.retval = true}),
    com::method<&IMyExternal::Telphone_PlaySpeech>(0xF6, "Telphone_PlaySpeech", "ServerPath,ServerFile,SavePath,SaveFile,isOK", {.retval = true}),
    com::method<&IMyExternal::Telphone_PlayMusic>(0xF7, "Telphone_PlayMusic", "IsPlay"),
    com::method<&IMyExternal::Telphone_CutLine>(0xF8, "Telphone_CutLine", ""),
    com::method<&IMyExternal::Information_Send>(0xF9, "Information_Send", "SmsObj"),
    com::method<&IMyExternal::Email_Send>(0xFA, "Email_Send", "EmailObj"),
    com::method<&IMyExternal::Direct_Create>(0xFB, "Direct_Create", "Path,isOK", {.retval = true}),
    com::method<&IMyExternal::Direct_Delete>(0xFC, "Direct_Delete", "Path,isOK", {.retval = true}),
    com::method<&IMyExternal::Direct_Read>(0xFD, "Direct_Read", "Path,FilesGroup", {.retval = true}),
    com::method<&IMyExternal::FilesCreate>(0xFE, "FilesCreate", "Path,FileName,Content,isOK", {.retval = true}),
    com::method<&IMyExternal::Fax_Send>(0xFF, "Fax_Send", "FaxObj"),
    com::method<&IMyExternal::FilesRead>(0x100, "FilesRead", "Path,FileName,Cotent", {.retval = true}),
    com::method<&IMyExternal::ExportExcelFile>(0x101, "ExportExcelFile", "FieldObj,RsObj,SaveFileName"),
    com::method<&IMyExternal::FileSize>(0x102, "FileSize", "FilePath,Size", {.retval = true}),
    com::method<&IMyExternal::FileReadLine>(0x103, "FileReadLine", "BanchNo,FilePath,Eare,NumberType,ActionTimes,isOK", {.retval = true}),
    com::method<&IMyExternal::DataHelper_selectJson>(0x105, "DataHelper_selectJson", "strSql,strJson", {.retval = true}),
    com::method<&IMyExternal::FormClearRegEvent>(0x104, "FormClearRegEvent", "EventName"),
    com::method<&IMyExternal::Telephone_SingleDial>(0x106, "Telephone_SingleDial", "Num"),
    com::method<&IMyExternal::Telephone_PressLedBtn>(0x107, "Telephone_PressLedBtn", "BtnID"),
    com::method<&IMyExternal::Direct_Exist>(0x108, "Direct_Exist", "Path,IsExist", {.retval = true}),
    com::method<&IMyExternal::FileCopy_Nodialog>(0x109, "FileCopy_Nodialog", "SourceFilePath,ToFilePath"),
    com::method<&IMyExternal::FileMove_Nodialog>(0x10A, "FileMove_Nodialog", "SourceFilePath,ToFilePath"),
    com::method<&IMyExternal::Phone_SetOutCode>(0x10B, "Phone_SetOutCode", "Code1,Code2"),
    com::method<&IMyExternal::Phone_SetAreaCode>(0x10C, "Phone_SetAreaCode", "AreaCode"),
    com::method<&IMyExternal::Phone_SetWaitTxt>(0x10D, "Phone_SetWaitTxt", "Txt"),
    com::method<&IMyExternal::Phone_SetStoreKey>(0x10E, "Phone_SetStoreKey", "KeyID,Number"),
    com::method<&IMyExternal::Phone_AddTelbookRec>(0x10F, "Phone_AddTelbookRec", "nType,Name,Company,Tel1,Tel2,Tel3"),
    com::method<&IMyExternal::Phone_ClearTelBook>(0x110, "Phone_ClearTelBook", ""),
    com::method<&IMyExternal::Direct_Load>(0x111, "Direct_Load", "DefultFileName,SavePath", {.retval = true}),
    com::method<&IMyExternal::Telphone_PhoneTypeName>(0x112, "Telphone_PhoneTypeName", "TypeName", {.retval = true}),
    com::method<&IMyExternal::Phone_IsConnect>(0x113, "Phone_IsConnect", "IsConnect", {.retval = true}),
    com::method<&IMyExternal::Message_Send>(0x114, "Message_Send", ""),
    com::method<&IMyExternal::Message_UpdateState>(0x115, "Message_UpdateState", ""),
    com::method<&IMyExternal::OpenIE>(0x116, "OpenIE", "UrlValue"),
    com::method<&IMyExternal::Excel_ReadSheet>(0x117, "Excel_ReadSheet", "FilePath,PassWord,SheetGroup", {.retval = true}),
    com::method<&IMyExternal::Excel_ReadColumn>(0x118, "Excel_ReadColumn", "FilePath,PassWord,SheetName,HeadIndex,ColumnGroup", {.retval = true}),
    com::method<&IMyExternal::Excel_SaveDataToStore>(0x119, "Excel_SaveDataToStore", "FilePath,PassWord,SheetName,HeadIndex,DataObj,GroupID,isOK", {.retval = true}),
    // clang-format on
};

// Joins the interface name, its IID, the member table and a help string; kMyExternalClass points
// at this object as its interface.
inline constexpr com::InterfaceDesc kMyExternalDesc{"IMyExternal", IMyExternal::kIid, kMyExternalMembers,
                                                    "Dispatch interface for MyExternal Object"};

// The library's name, identifier and help string, followed by numeric fields that are passed as
// given.
inline constexpr com::LibraryDesc kHalvaneLibrary{
    "Halvane", com::makeGuid("{C4A8FD5E-0310-4D92-A465-C1B5884A2CE2}"), "Halvane Library", 1, 0, 0, 0x409};

// Creatable, internal instancing: objects come only from the windows' browsers.
inline constexpr com::CoclassDesc kMyExternalClass{"MyExternal",
                                                   com::makeGuid("{1837C6A7-8268-4C01-B7BC-7C8FD5ECFA7A}"),
                                                   &kMyExternalDesc,
                                                   nullptr,
                                                   "MyExternal Object",
                                                   com::TYPEFLAG_FCANCREATE};

}  // namespace halvane
