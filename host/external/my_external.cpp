/*
 * Implements the window, screen and script members of TMyExternal. Most bodies run inside guarded,
 * so an escaping exception becomes the call's HRESULT and error description. Window actions are
 * forwarded to ExternalServices with the object's own formIdx_, and values go back through [out]
 * VARIANTs. GetScreenSize writes the page's object through late-bound property puts. Several
 * members return S_OK without doing anything.
 */
#include "host/external/my_external.h"
#include "host/external/member_values.h"

#include <exception>

namespace halvane {

using com::FAILED;
using com::HRESULT;
using com::SUCCEEDED;
using com::VARIANT;

namespace {

// The [out, retval] value starts Empty whatever the caller left in it.
void resetOut(VARIANT* out) {
    if (out) com::VariantClear(out);
}

// SizeObj.Name := value, late-bound on the page's object.
void putProperty(const VARIANT& target, const char16_t* name, std::string_view nameUtf8, int32_t value) {
    const VARIANT& object = com::derefVariant(target);
    // A target that is not a non-null dispatch object fails as DISP_E_TYPEMISMATCH before any name
    // lookup.
    if (object.vt != com::VT_DISPATCH || !object.pdispVal)
        throw com::ComError(com::DISP_E_TYPEMISMATCH, "Invalid variant operation");
    com::IDispatch* dispatch = object.pdispVal;
    const char16_t* names[] = {name};
    com::DISPID id = com::DISPID_UNKNOWN;
    HRESULT h = dispatch->GetIDsOfNames(com::GUID_NULL, names, 1, 0, &id);
    // Failing to resolve the name is reported with the property's name in the message.
    if (FAILED(h))
        throw com::ComError(h, "Method '" + std::string(nameUtf8) + "' not supported by automation object");
    com::Variant arg(value);
    // Automation property puts need the single argument to carry DISPID_PROPERTYPUT as its named
    // id.
    com::DISPID named = com::DISPID_PROPERTYPUT;
    com::DISPPARAMS params{&arg, &named, 1, 1};
    com::EXCEPINFO info;
    h = dispatch->Invoke(id, com::GUID_NULL, 0, com::DISPATCH_PROPERTYPUT, &params, nullptr, &info, nullptr);
    if (FAILED(h)) {
        std::string description = info.bstrDescription ? utf8(info.bstrDescription) : com::describeHResult(h);
        // For DISP_E_EXCEPTION, the object's own failing scode is preferred. The EXCEPINFO strings
        // are freed before the throw, so the description is copied out first.
        HRESULT code = h == com::DISP_E_EXCEPTION && FAILED(info.scode) ? info.scode : h;
        com::clearExcepInfo(&info);
        throw com::ComError(code, description);
    }
}

}  // namespace

HRESULT TMyExternal::GetScreenSize(VARIANT* SizeObj) {
    return guarded([&] {
        if (!SizeObj) throw com::ComError(com::E_POINTER, "SizeObj is missing");
        platform::ui::ScreenSize size = services_.screenSize();
        // Width is put before Height, so a failure on Width leaves Height unset.
        putProperty(*SizeObj, u"Width", "Width", size.width);
        putProperty(*SizeObj, u"Height", "Height", size.height);
        return com::S_OK;
    });
}

HRESULT TMyExternal::GetFormIdx(VARIANT* Ret) {
    return guarded([&] {
        resetOut(Ret);
        store(Ret, com::Variant(formIdx_));
        return com::S_OK;
    });
}

HRESULT TMyExternal::ExecScript(int32_t FormIdx, BSTR strScriptCmd, BSTR strScriptType) {
    // Unlike most members, the target window here comes from the FormIdx argument rather than
    // formIdx_, so a page can run script in another window.
    return guarded([&] {
        // Errors of the page are swallowed: the caller learns nothing of them.
        try {
            services_.execScript(FormIdx, utf8(strScriptCmd), utf8(strScriptType));
        } catch (const std::exception&) {
        }
        return com::S_OK;
    });
}

HRESULT TMyExternal::RegCallBack(BSTR CallBackEvent, BSTR CallBackFunction, BSTR ScriptType, VARIANT* RetVal) {
    return guarded([&] {
        // RetVal is cleared and then never written, so the page always receives Empty.
        resetOut(RetVal);
        services_.regCallBack(formIdx_, utf8(CallBackEvent), utf8(CallBackFunction), utf8(ScriptType));
        return com::S_OK;
    });
}

HRESULT TMyExternal::ApplicationPath(VARIANT* Path) {
    return guarded([&] {
        resetOut(Path);
        store(Path, com::Variant(services_.applicationPagePath()));
        return com::S_OK;
    });
}

// The argument is ignored and nothing happens.
HRESULT TMyExternal::ExpendWindow(int32_t) { return com::S_OK; }

HRESULT TMyExternal::SetDragFile(int32_t IsDragFile) {
    return guarded([&] {
        services_.setDragFile(formIdx_, IsDragFile);
        return com::S_OK;
    });
}

HRESULT TMyExternal::Information_Send(VARIANT) { return com::S_OK; }

HRESULT TMyExternal::Email_Send(VARIANT) { return com::S_OK; }

HRESULT TMyExternal::Direct_Read(BSTR, VARIANT* FilesGroup) {
    // This runs without guarded: it only empties FilesGroup, so the page gets Empty.
    resetOut(FilesGroup);
    return com::S_OK;
}

HRESULT TMyExternal::Fax_Send(VARIANT) { return com::S_OK; }

HRESULT TMyExternal::FormClearRegEvent(BSTR EventName) {
    return guarded([&] {
        services_.clearRegEvent(formIdx_, utf8(EventName));
        return com::S_OK;
    });
}

}  // namespace halvane
