// The file, folder and server-file members, and the recordings' upload and download:
// argument conversion, then the program's FileMethods. A failure escaping one of these
// bodies reaches the page as E_UNEXPECTED.
#include "host/external/my_external.h"
#include "host/external/member_values.h"

#include "platform/com/coercion.h"

namespace halvane {

namespace {

void clear(VARIANT* out) {
    if (out) com::VariantClear(out);
}

// A null pointer throws E_POINTER. Otherwise the value, dereferenced if held by reference, is
// coerced to text by AsText.
std::string textOf(const VARIANT* in) {
    if (!in) throw com::ComError(com::E_POINTER, "argument missing");
    return com::AsText(com::derefVariant(*in));
}

}  // namespace

HRESULT TMyExternal::UpFile(BSTR FilePath, BSTR FileName, VARIANT_BOOL ShowProgress, VARIANT* isOK) {
    // isOK is emptied before the body, so a failed upload leaves Empty rather than the caller's
    // old value.
    clear(isOK);
    return dataBody([&] {
        // Any nonzero VARIANT_BOOL counts as showing progress, covering VARIANT_TRUE (-1) as well
        // as 1.
        store(isOK, com::Variant(services_.files().UpFile(utf8(FilePath), utf8(FileName), ShowProgress != 0)));
    });
}

HRESULT TMyExternal::DownFile(BSTR PathName, BSTR FileName, BSTR SaveFileName, VARIANT_BOOL ShowProgress,
                              VARIANT* isOK) {
    clear(isOK);
    return dataBody([&] {
        store(isOK, com::Variant(services_.files().DownFile(utf8(PathName), utf8(FileName), utf8(SaveFileName),
                                                            ShowProgress != 0)));
    });
}

HRESULT TMyExternal::DownFile_NotSelect(BSTR ServerFilePath, BSTR ServerFileName, BSTR SaveFilePath,
                                        BSTR SaveFileName, VARIANT_BOOL ShowProgress, VARIANT* isOK) {
    clear(isOK);
    // The server path and name and the local path and name go on as four separate texts, with no
    // dialog to choose a file.
    return dataBody([&] {
        store(isOK, com::Variant(services_.files().ExternalDownFileNotSelect(
                        utf8(ServerFilePath), utf8(ServerFileName), utf8(SaveFilePath), utf8(SaveFileName),
                        ShowProgress != 0)));
    });
}

HRESULT TMyExternal::DeleteServerFile(BSTR FilePath, BSTR FileName, VARIANT* isOK) {
    clear(isOK);
    return dataBody(
        [&] { store(isOK, com::Variant(services_.files().DeleteServerFile(utf8(FilePath), utf8(FileName)))); });
}

HRESULT TMyExternal::OpenFile(VARIANT* FilePath) {
    // FilePath is an [in, out] VARIANT here, but only read. A null pointer fails the call as
    // E_UNEXPECTED.
    return dataBody([&] { services_.files().OpenFile(textOf(FilePath)); });
}

HRESULT TMyExternal::LoadFile(VARIANT* FilePath) {
    // The incoming value of FilePath is discarded; it only carries LoadFile's result back.
    clear(FilePath);
    return dataBody([&] { store(FilePath, com::Variant(services_.files().LoadFile())); });
}

HRESULT TMyExternal::FileIsExist(BSTR FileFullName, VARIANT* IsExist) {
    clear(IsExist);
    return dataBody([&] { store(IsExist, com::Variant(services_.files().FileIsExist(utf8(FileFullName)))); });
}

HRESULT TMyExternal::FilesCopy(BSTR OldPath, BSTR FileName) {
    return dataBody([&] { services_.files().FilesCopy(utf8(OldPath), utf8(FileName)); });
}

HRESULT TMyExternal::FilesDelete(BSTR FilePath) {
    return dataBody([&] { services_.files().FilesDelete(utf8(FilePath)); });
}

HRESULT TMyExternal::FilesMove(BSTR OldPath, BSTR FileName) {
    return dataBody([&] { services_.files().FilesMove(utf8(OldPath), utf8(FileName)); });
}

HRESULT TMyExternal::FileCopy_Nodialog(BSTR SourceFilePath, BSTR ToFilePath) {
    return dataBody([&] { services_.files().FileCopyNoDialog(utf8(SourceFilePath), utf8(ToFilePath)); });
}

HRESULT TMyExternal::FileMove_Nodialog(BSTR SourceFilePath, BSTR ToFilePath) {
    return dataBody([&] { services_.files().FileMoveNoDialog(utf8(SourceFilePath), utf8(ToFilePath)); });
}

HRESULT TMyExternal::Direct_Create(BSTR Path, VARIANT* isOK) {
    clear(isOK);
    return dataBody([&] { store(isOK, com::Variant(services_.files().DirectCreate(utf8(Path)))); });
}

HRESULT TMyExternal::Direct_Delete(BSTR Path, VARIANT* isOK) {
    clear(isOK);
    return dataBody([&] { store(isOK, com::Variant(services_.files().DirectDelete(utf8(Path)))); });
}

HRESULT TMyExternal::Direct_Exist(BSTR Path, VARIANT* IsExist) {
    clear(IsExist);
    return dataBody([&] { store(IsExist, com::Variant(services_.files().DirectExist(utf8(Path)))); });
}

// The default file name argument is ignored; DirectLoad takes no input.
HRESULT TMyExternal::Direct_Load(BSTR, VARIANT* SavePath) {
    clear(SavePath);
    return dataBody([&] { store(SavePath, com::Variant(services_.files().DirectLoad())); });
}

HRESULT TMyExternal::FilesCreate(BSTR Path, BSTR FileName, VARIANT* Content, VARIANT* isOK) {
    clear(isOK);
    return dataBody([&] {
        // Content goes through textOf, so a null Content fails before anything is created. It is
        // coerced to text, whatever its type.
        services_.files().FilesCreate(utf8(Path), utf8(FileName), textOf(Content));
        // isOK becomes true only after FilesCreate returns. On a failure it stays Empty and the
        // call returns E_UNEXPECTED.
        store(isOK, com::Variant(true));
    });
}

HRESULT TMyExternal::FilesRead(BSTR Path, BSTR FileName, VARIANT* Cotent) {
    clear(Cotent);
    // Cotent receives the file text wrapped as a Variant. A failed read leaves it Empty.
    return dataBody([&] { store(Cotent, com::Variant(services_.files().FilesRead(utf8(Path), utf8(FileName)))); });
}

HRESULT TMyExternal::FileSize(BSTR FilePath, VARIANT* Size) {
    clear(Size);
    // Size receives FileSize's result wrapped as a Variant, and stays Empty if FileSize throws.
    return dataBody([&] { store(Size, com::Variant(services_.files().FileSize(utf8(FilePath)))); });
}

HRESULT TMyExternal::Telphone_UpSpeech(BSTR SpeechFileName, BSTR SpeechFileLoadPath, VARIANT* SaveFilePath) {
    clear(SaveFilePath);
    // This recording member uses guarded, not dataBody, so its failures keep their own HRESULT and
    // description.
    return guarded([&] {
        store(SaveFilePath, com::Variant(services_.files().UpSpeech(utf8(SpeechFileName), utf8(SpeechFileLoadPath))));
        return com::S_OK;
    });
}

HRESULT TMyExternal::Telphone_PlaySpeech(BSTR ServerPath, BSTR ServerFile, BSTR SavePath, BSTR SaveFile,
                                         VARIANT* isOK) {
    clear(isOK);
    return guarded([&] {
        // This is a server download through ExternalDownFileNotSelect with progress display turned
        // off. Its result is reported as isOK.
        store(isOK, com::Variant(services_.files().ExternalDownFileNotSelect(utf8(ServerPath), utf8(ServerFile),
                                                                             utf8(SavePath), utf8(SaveFile), false)));
        return com::S_OK;
    });
}

}  // namespace halvane
