// The window, menu, tray and shell members: argument conversion, then the program's
// window services for the calling window (FormIdx).
#include "host/external/my_external.h"
#include "host/external/member_values.h"

#include "host/windowmethods/popup_menu.h"
#include "platform/com/coercion.h"
#include "platform/com/late_binding.h"

namespace halvane {

namespace {

// The page's menu object, each member read by name when asked. A script object answers
// every name, so a member the page never set (undefined) counts as missing.
class DispatchMenuObject final : public MenuObjectReader {
public:
    // Holds the page object's IDispatch, taken from the dereferenced VARIANT. Both readers fetch
    // the member by name and coerce it with AsInteger or AsText.
    explicit DispatchMenuObject(const VARIANT& object) : object_(com::dispatchOf(com::derefVariant(object))) {}
    int32_t readInteger(std::string_view member) override { return com::AsInteger(read(member)); }
    std::string readText(std::string_view member) override { return com::AsText(read(member)); }

private:
    com::Variant read(std::string_view member) {
        com::Variant value = com::getProperty(object_.get(), member);
        // An undefined member comes back Empty and becomes a DISP_E_MEMBERNOTFOUND ComError naming
        // the member, rather than a default value.
        if (value.isEmpty())
            throw com::ComError(com::DISP_E_MEMBERNOTFOUND, "MenuObj has no member " + std::string(member));
        return value;
    }
    com::ComPtr<com::IDispatch> object_;
};

}  // namespace

HRESULT TMyExternal::ShowMessageBox(BSTR MsgText, BSTR MsgCaption, int8_t MsgButton, int8_t MsgIcon,
                                    int8_t MsgDefBtn, VARIANT* MsgResult) {
    return guarded([&] {
        // MsgResult is cleared inside guarded, so if the box fails MsgResult is left Empty.
        if (MsgResult) com::VariantClear(MsgResult);
        int32_t id = services_.showMessageBox(formIdx_, utf8(MsgText), utf8(MsgCaption), MsgButton, MsgIcon, MsgDefBtn);
        store(MsgResult, com::Variant(id));
        return com::S_OK;
    });
}

HRESULT TMyExternal::NewChildForm(BSTR IDString, BSTR Caption, BSTR URL, int32_t PosX, int32_t PosY, int32_t Width,
                                  int32_t Height, int8_t ScreenCenter, int8_t FormMode, int8_t FormStyle,
                                  int8_t BorderStyle, int8_t MinimizeIcon, int8_t MaximizeIcon, int8_t ShowInTask,
                                  int8_t WindowState, VARIANT* Ret) {
    return guarded([&] {
        if (Ret) com::VariantClear(Ret);
        // Ret holds Null while the request is read and the form opened, and is overwritten only by
        // newChildForm's result.
        store(Ret, com::Variant(com::Null));
        ChildFormRequest request =
            ReadChildFormRequest(utf8(IDString), utf8(Caption), utf8(URL), PosX, PosY, Width, Height, ScreenCenter,
                                 FormMode, FormStyle, BorderStyle, MinimizeIcon, MaximizeIcon, ShowInTask, WindowState);
        store(Ret, services_.newChildForm(formIdx_, std::move(request)));
        return com::S_OK;
    });
}

HRESULT TMyExternal::SetApplication(BSTR Title, int8_t TrayIcon, int8_t MinOnClose, int8_t Sizeable) {
    return guarded([&] {
        services_.setApplication(utf8(Title), TrayIcon, MinOnClose, Sizeable);
        return com::S_OK;
    });
}

HRESULT TMyExternal::GetDocumentObject(int32_t FormIdx, VARIANT* Ret) {
    // Ret is cleared outside the try, so it is reset even when documentObject throws.
    if (Ret) com::VariantClear(Ret);
    // Every failure is swallowed and leaves Ret Empty.
    try {
        store(Ret, services_.documentObject(FormIdx));
    } catch (...) {
    }
    return com::S_OK;
}

HRESULT TMyExternal::CloseChildForm() {
    return guarded([&] {
        services_.closeForm(formIdx_);
        return com::S_OK;
    });
}

HRESULT TMyExternal::SetFormPosition(int32_t PosX, int32_t PosY, int32_t Width, int32_t Height) {
    return guarded([&] {
        services_.setFormPosition(formIdx_, PosX, PosY, Width, Height);
        return com::S_OK;
    });
}

HRESULT TMyExternal::SetFormSkin(BSTR SkinName) {
    return guarded([&] {
        // setFormSkin signals a rejected name by returning false, which is turned into
        // E_INVALIDARG with a message.
        if (!services_.setFormSkin(utf8(SkinName)))
            throw com::ComError(com::E_INVALIDARG, "The skin name must name a file inside SKINS.");
        return com::S_OK;
    });
}

HRESULT TMyExternal::ShowBalloonHint(BSTR Text1, BSTR Text2, BSTR Text3, int32_t nTimeOutSec, int32_t nType,
                                     int32_t nParam) {
    return guarded([&] {
        services_.showBalloonHint(utf8(Text1), utf8(Text2), utf8(Text3), nTimeOutSec, nType, nParam);
        return com::S_OK;
    });
}

HRESULT TMyExternal::SetFormResult(VARIANT RetVal) {
    return guarded([&] {
        // derefVariant lets a by-reference argument pass the value it points to.
        services_.setFormResult(formIdx_, com::derefVariant(RetVal));
        return com::S_OK;
    });
}

HRESULT TMyExternal::ShowPopupMenu(int32_t PosX, int32_t PosY, VARIANT MenuObj) {
    return guarded([&] {
        DispatchMenuObject reader(MenuObj);
        PopupMenuTexts texts = ReadMenuObject(reader);
        // Saved on this object before the menu is shown; each later ShowPopupMenu replaces it.
        scriptType_ = texts.ScriptType;
        services_.showPopupMenu(formIdx_, std::move(texts), {PosX, PosY});
        return com::S_OK;
    });
}

HRESULT TMyExternal::RegCBTimer(int32_t FormIdx, int32_t Idx, int32_t InterSec, BSTR CBFun) {
    return guarded([&] {
        // Uses the FormIdx argument, not the calling window's formIdx_.
        services_.regCBTimer(FormIdx, Idx, InterSec, utf8(CBFun));
        return com::S_OK;
    });
}

HRESULT TMyExternal::FlashTrayIcon(int32_t FormIdx, int16_t OnOff, int16_t nType, int16_t nId, int32_t nParam1,
                                   int32_t nParam2, int32_t nParam3, BSTR sParam4, BSTR sParam5, BSTR sParam6) {
    return guarded([&] {
        TCALLBACK click;
        click.FormIdx = FormIdx;
        click.nType = nType;
        click.nId = nId;
        click.nParam1 = nParam1;
        click.nParam2 = nParam2;
        click.nParam3 = nParam3;
        click.sParam4 = utf8(sParam4);
        click.sParam5 = utf8(sParam5);
        click.sParam6 = utf8(sParam6);
        // OnOff becomes a bool, so any nonzero value, such as 2 or -1, counts as true.
        services_.flashTrayIcon(OnOff != 0, click);
        return com::S_OK;
    });
}

HRESULT TMyExternal::SetFormCloseQueryText(BSTR QueryText) {
    return guarded([&] {
        services_.setFormCloseQueryText(formIdx_, utf8(QueryText));
        return com::S_OK;
    });
}

HRESULT TMyExternal::FlashWindow() {
    return guarded([&] {
        services_.flashWindow(formIdx_);
        return com::S_OK;
    });
}

HRESULT TMyExternal::OpenIE(VARIANT* UrlValue) {
    return guarded([&] {
        // A null UrlValue is an error here, whereas the telephone members read a null VARIANT* as
        // "".
        if (!UrlValue) throw com::ComError(com::E_POINTER, "UrlValue is missing");
        services_.openIE(com::VarToStr(com::derefVariant(*UrlValue)));
        return com::S_OK;
    });
}

}  // namespace halvane
