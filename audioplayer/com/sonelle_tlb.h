// The Sonelle type library: identifiers, enums, the dual interface IQuarnAudioPlay as
// containers call it early-bound, and the description tables its dispatch runs on.
#pragma once

#include "platform/com/font.h"
#include "platform/com/picture.h"
#include "platform/com/stdole.h"
#include "platform/com/type_description.h"

namespace sonelle {

using com::BSTR;
using com::HRESULT;
using com::VARIANT_BOOL;

// OLE_COLOR: 0x00BBGGRR, or 0x80000000 | a system colour index.
using OLE_COLOR = uint32_t;

// Identifies the type library; kSonelleLibrary below carries it.
inline constexpr com::GUID LIBID_Sonelle = com::makeGuid("{D22F8FBA-EFC2-4E9F-BC5F-323DB8A929BA}");
// The outgoing events interface. Containers pass it to FindConnectionPoint to reach the sink's
// connection point, and IProvideClassInfo2 reports it as the default source.
inline constexpr com::GUID DIID_IQuarnAudioPlayEvents = com::makeGuid("{3523B71B-3900-4883-A7BB-ED863491456E}");
// The class identifier DllGetClassObject accepts; every other CLSID is refused there.
inline constexpr com::GUID CLASS_QuarnAudioPlay = com::makeGuid("{E356F0A9-CC99-4054-8162-330D9C3AC827}");
// kClassDescription is also the text that the coclass below carries.
inline constexpr const char* kProgId = "Sonelle.QuarnAudioPlay";
inline constexpr const char* kClassDescription = "QuarnAudioPlay Control";

// Each enum is pinned to int32_t, so its values cross dispatch as four-byte integers. Its members
// must match its EnumValue table below, name for name.
enum TxActiveFormBorderStyle : int32_t { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };
enum TxPrintScale : int32_t { poNone = 0, poProportional = 1, poPrintToFit = 2 };
enum TxMouseButton : int32_t { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// Everything the library declares, in its order (defined at the end of this file).
inline std::span<const com::TypeRef> sonelleTypes();

// The library points at sonelleTypes instead of holding the array, because every description below
// refers back to kSonelleLibrary. The forward declaration above closes that cycle.
inline constexpr com::LibraryDesc kSonelleLibrary{"Sonelle", LIBID_Sonelle, "Sonelle Library", 1, 0,
                                                  com::LIBFLAG_FCONTROL, 0, &sonelleTypes};

// The names and values that describe each enum to a container; adding an enumerator means adding
// its row here as well.
inline constexpr com::EnumValue kBorderStyleValues[] = {
    {"afbNone", afbNone}, {"afbSingle", afbSingle}, {"afbSunken", afbSunken}, {"afbRaised", afbRaised}};
inline constexpr com::EnumValue kPrintScaleValues[] = {
    {"poNone", poNone}, {"poProportional", poProportional}, {"poPrintToFit", poPrintToFit}};
inline constexpr com::EnumValue kMouseButtonValues[] = {{"mbLeft", mbLeft}, {"mbRight", mbRight}, {"mbMiddle", mbMiddle}};

// One enum description per enum, linking its name and value table to the library. The fields an
// enum does not use are left empty.
inline constexpr com::TypeDefDesc kTxActiveFormBorderStyle{
    com::TypeDefDesc::Kind::Enum, "TxActiveFormBorderStyle", {}, kBorderStyleValues, com::VT_EMPTY, {},
    &kSonelleLibrary};
inline constexpr com::TypeDefDesc kTxPrintScale{
    com::TypeDefDesc::Kind::Enum, "TxPrintScale", {}, kPrintScaleValues, com::VT_EMPTY, {}, &kSonelleLibrary};
inline constexpr com::TypeDefDesc kTxMouseButton{
    com::TypeDefDesc::Kind::Enum, "TxMouseButton", {}, kMouseButtonValues, com::VT_EMPTY, {}, &kSonelleLibrary};

// Slots 7..68, in this order; no member may be added, moved or made virtual elsewhere.
struct IQuarnAudioPlay : com::IDispatch {
    // Early-binding containers query this identifier, and InterfaceSupportsErrorInfo answers S_OK
    // for it.
    static constexpr com::GUID kIid = com::makeGuid("{99DD75A7-A437-4DC7-9CE1-249E0B7A2F0C}");
    using Base = com::IDispatch;

    // Slot 7. IUnknown's three methods and IDispatch's four occupy slots 0..6, so the 62 pure
    // virtuals here fill slots 7..68 in declaration order.
    virtual HRESULT get_Visible(VARIANT_BOOL* Value) = 0;
    virtual HRESULT put_Visible(VARIANT_BOOL Value) = 0;
    virtual HRESULT get_AutoScroll(VARIANT_BOOL* Value) = 0;
    virtual HRESULT put_AutoScroll(VARIANT_BOOL Value) = 0;
    virtual HRESULT get_AutoSize(VARIANT_BOOL* Value) = 0;
    virtual HRESULT put_AutoSize(VARIANT_BOOL Value) = 0;
    virtual HRESULT get_AxBorderStyle(TxActiveFormBorderStyle* Value) = 0;
    virtual HRESULT put_AxBorderStyle(TxActiveFormBorderStyle Value) = 0;
    virtual HRESULT get_Caption(BSTR* Value) = 0;
    virtual HRESULT put_Caption(BSTR Value) = 0;
    virtual HRESULT get_Color(OLE_COLOR* Value) = 0;
    virtual HRESULT put_Color(OLE_COLOR Value) = 0;
    virtual HRESULT get_Font(com::IFontDisp** Value) = 0;
    virtual HRESULT put_Font(com::IFontDisp* Value) = 0;
    // A second setter on Font's DISPID, reached with DISPATCH_PROPERTYPUTREF. It sits between
    // put_Font and get_KeyPreview, so it shifts every later slot.
    virtual HRESULT putref_Font(com::IFontDisp* Value) = 0;
    virtual HRESULT get_KeyPreview(VARIANT_BOOL* Value) = 0;
    virtual HRESULT put_KeyPreview(VARIANT_BOOL Value) = 0;
    virtual HRESULT get_PixelsPerInch(int32_t* Value) = 0;
    virtual HRESULT put_PixelsPerInch(int32_t Value) = 0;
    virtual HRESULT get_PrintScale(TxPrintScale* Value) = 0;
    virtual HRESULT put_PrintScale(TxPrintScale Value) = 0;
    virtual HRESULT get_Scaled(VARIANT_BOOL* Value) = 0;
    virtual HRESULT put_Scaled(VARIANT_BOOL Value) = 0;
    // Active has a getter only, as do AlignDisabled, VisibleDockClientCount, AudioFileName and
    // AudioLength.
    virtual HRESULT get_Active(VARIANT_BOOL* Value) = 0;
    virtual HRESULT get_DropTarget(VARIANT_BOOL* Value) = 0;
    virtual HRESULT put_DropTarget(VARIANT_BOOL Value) = 0;
    virtual HRESULT get_HelpFile(BSTR* Value) = 0;
    virtual HRESULT put_HelpFile(BSTR Value) = 0;
    virtual HRESULT get_ScreenSnap(VARIANT_BOOL* Value) = 0;
    virtual HRESULT put_ScreenSnap(VARIANT_BOOL Value) = 0;
    virtual HRESULT get_SnapBuffer(int32_t* Value) = 0;
    virtual HRESULT put_SnapBuffer(int32_t Value) = 0;
    virtual HRESULT get_DoubleBuffered(VARIANT_BOOL* Value) = 0;
    virtual HRESULT put_DoubleBuffered(VARIANT_BOOL Value) = 0;
    virtual HRESULT get_AlignDisabled(VARIANT_BOOL* Value) = 0;
    virtual HRESULT get_VisibleDockClientCount(int32_t* Value) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* Value) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL Value) = 0;
    // The trailing VARIANT_BOOL* of the player methods is their result; through dispatch it comes
    // back as a VT_BOOL result rather than as a passed argument.
    virtual HRESULT InitPlayer(BSTR sPlayDeviceName, VARIANT_BOOL* bRet) = 0;
    virtual HRESULT PlayMP3(BSTR MP3FileName, int32_t nFromSec, int32_t nLength, VARIANT_BOOL* bRet) = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT RePlay() = 0;
    virtual HRESULT Continue() = 0;
    virtual HRESULT get_AudioFileName(BSTR* Value) = 0;
    virtual HRESULT get_AudioVolume(int32_t* Value) = 0;
    virtual HRESULT put_AudioVolume(int32_t Value) = 0;
    virtual HRESULT get_AudioPosition(int32_t* Value) = 0;
    virtual HRESULT put_AudioPosition(int32_t Value) = 0;
    virtual HRESULT get_AudioLength(int32_t* Value) = 0;
    virtual HRESULT get_TitleText(BSTR* Value) = 0;
    virtual HRESULT put_TitleText(BSTR Value) = 0;
    virtual HRESULT get_CyclePlayMode(VARIANT_BOOL* Value) = 0;
    virtual HRESULT put_CyclePlayMode(VARIANT_BOOL Value) = 0;
    virtual HRESULT get_Width(int32_t* Value) = 0;
    virtual HRESULT put_Width(int32_t Value) = 0;
    virtual HRESULT get_Height(int32_t* Value) = 0;
    virtual HRESULT put_Height(int32_t Value) = 0;
    virtual HRESULT get_BackGround(com::IPictureDisp** Value) = 0;
    virtual HRESULT put_BackGround(com::IPictureDisp* Value) = 0;
    // Dispatch finds this member only under this exact name, in any letter case.
    virtual HRESULT LoadPictureFromFille(BSTR sFileName, VARIANT_BOOL* bRet) = 0;
    virtual HRESULT ChannelFree() = 0;

protected:
    // Protected and non-virtual: a control cannot be deleted through this interface, only
    // released, and no destructor slot enters the table after slot 68.
    ~IQuarnAudioPlay() = default;
};

using Iqap = IQuarnAudioPlay;
// Options for the table rows. kHidden hides a member from browsing, kResult marks the last
// parameter as the return value, and the others give a value its declared type.
inline constexpr com::MemberOptions kHidden{.hidden = true};
inline constexpr com::MemberOptions kResult{.retval = true};
inline constexpr com::MemberOptions kBorderStyle{.valueType = kTxActiveFormBorderStyle};
inline constexpr com::MemberOptions kPrintScale{.valueType = kTxPrintScale};
// Describes Color's uint32_t as OLE_COLOR rather than a bare integer, so a container knows to read
// it as a colour.
inline constexpr com::MemberOptions kColor{.valueType = com::kOleColorType};
inline constexpr com::MemberOptions kFont{.valueType = com::kFontDispDesc};
inline constexpr com::MemberOptions kPicture{.valueType = com::kPictureDispDesc};

// Maps each DISPID to one vtable method; a getter and its setter share a DISPID and are told apart
// by the invoke flags. Argument names form a comma list whose positions become parameter ids: for
// PlayMP3, MP3FileName is 0, nFromSec is 1 and nLength is 2. Custom ids run from 0xC9 to 0xE9,
// while Caption, Color, Font and Enabled use the standard negative ids.
inline constexpr com::MemberDesc kQuarnAudioPlayMembers[] = {
    com::propget<&Iqap::get_Visible>(0xC9, "Visible", "Value", kHidden),
    com::propput<&Iqap::put_Visible>(0xC9, "Visible", "Value", kHidden),
    com::propget<&Iqap::get_AutoScroll>(0xCA, "AutoScroll"),
    com::propput<&Iqap::put_AutoScroll>(0xCA, "AutoScroll"),
    com::propget<&Iqap::get_AutoSize>(0xCB, "AutoSize"),
    com::propput<&Iqap::put_AutoSize>(0xCB, "AutoSize"),
    com::propget<&Iqap::get_AxBorderStyle>(0xCC, "AxBorderStyle", "Value", kBorderStyle),
    com::propput<&Iqap::put_AxBorderStyle>(0xCC, "AxBorderStyle", "Value", kBorderStyle),
    com::propget<&Iqap::get_Caption>(com::DISPID_CAPTION, "Caption"),
    com::propput<&Iqap::put_Caption>(com::DISPID_CAPTION, "Caption"),
    com::propget<&Iqap::get_Color>(com::DISPID_BACKCOLOR, "Color", "Value", kColor),
    com::propput<&Iqap::put_Color>(com::DISPID_BACKCOLOR, "Color", "Value", kColor),
    com::propget<&Iqap::get_Font>(com::DISPID_FONT, "Font", "Value", kFont),
    com::propput<&Iqap::put_Font>(com::DISPID_FONT, "Font", "Value", kFont),
    com::propputref<&Iqap::putref_Font>(com::DISPID_FONT, "Font", "Value", kFont),
    com::propget<&Iqap::get_KeyPreview>(0xCD, "KeyPreview"),
    com::propput<&Iqap::put_KeyPreview>(0xCD, "KeyPreview"),
    com::propget<&Iqap::get_PixelsPerInch>(0xCE, "PixelsPerInch"),
    com::propput<&Iqap::put_PixelsPerInch>(0xCE, "PixelsPerInch"),
    com::propget<&Iqap::get_PrintScale>(0xCF, "PrintScale", "Value", kPrintScale),
    com::propput<&Iqap::put_PrintScale>(0xCF, "PrintScale", "Value", kPrintScale),
    com::propget<&Iqap::get_Scaled>(0xD0, "Scaled"),
    com::propput<&Iqap::put_Scaled>(0xD0, "Scaled"),
    com::propget<&Iqap::get_Active>(0xD1, "Active", "Value", kHidden),
    com::propget<&Iqap::get_DropTarget>(0xD2, "DropTarget", "Value", kHidden),
    com::propput<&Iqap::put_DropTarget>(0xD2, "DropTarget", "Value", kHidden),
    com::propget<&Iqap::get_HelpFile>(0xD3, "HelpFile", "Value", kHidden),
    com::propput<&Iqap::put_HelpFile>(0xD3, "HelpFile", "Value", kHidden),
    com::propget<&Iqap::get_ScreenSnap>(0xD4, "ScreenSnap", "Value", kHidden),
    com::propput<&Iqap::put_ScreenSnap>(0xD4, "ScreenSnap", "Value", kHidden),
    com::propget<&Iqap::get_SnapBuffer>(0xD5, "SnapBuffer", "Value", kHidden),
    com::propput<&Iqap::put_SnapBuffer>(0xD5, "SnapBuffer", "Value", kHidden),
    com::propget<&Iqap::get_DoubleBuffered>(0xD6, "DoubleBuffered", "Value", kHidden),
    com::propput<&Iqap::put_DoubleBuffered>(0xD6, "DoubleBuffered", "Value", kHidden),
    com::propget<&Iqap::get_AlignDisabled>(0xD7, "AlignDisabled", "Value", kHidden),
    com::propget<&Iqap::get_VisibleDockClientCount>(0xD8, "VisibleDockClientCount", "Value", kHidden),
    com::propget<&Iqap::get_Enabled>(com::DISPID_ENABLED, "Enabled", "Value", kHidden),
    com::propput<&Iqap::put_Enabled>(com::DISPID_ENABLED, "Enabled", "Value", kHidden),
    com::method<&Iqap::InitPlayer>(0xD9, "InitPlayer", "sPlayDeviceName,bRet", kResult),
    com::method<&Iqap::PlayMP3>(0xDA, "PlayMP3", "MP3FileName,nFromSec,nLength,bRet", kResult),
    com::method<&Iqap::Pause>(0xDB, "Pause"),
    com::method<&Iqap::Stop>(0xDC, "Stop"),
    com::method<&Iqap::RePlay>(0xDD, "RePlay"),
    com::method<&Iqap::Continue>(0xDE, "Continue"),
    com::propget<&Iqap::get_AudioFileName>(0xDF, "AudioFileName"),
    com::propget<&Iqap::get_AudioVolume>(0xE0, "AudioVolume"),
    com::propput<&Iqap::put_AudioVolume>(0xE0, "AudioVolume"),
    com::propget<&Iqap::get_AudioPosition>(0xE1, "AudioPosition"),
    com::propput<&Iqap::put_AudioPosition>(0xE1, "AudioPosition"),
    com::propget<&Iqap::get_AudioLength>(0xE2, "AudioLength"),
    com::propget<&Iqap::get_TitleText>(0xE3, "TitleText"),
    com::propput<&Iqap::put_TitleText>(0xE3, "TitleText"),
    com::propget<&Iqap::get_CyclePlayMode>(0xE4, "CyclePlayMode"),
    com::propput<&Iqap::put_CyclePlayMode>(0xE4, "CyclePlayMode"),
    com::propget<&Iqap::get_Width>(0xE5, "Width"),
    com::propput<&Iqap::put_Width>(0xE5, "Width"),
    com::propget<&Iqap::get_Height>(0xE6, "Height"),
    com::propput<&Iqap::put_Height>(0xE6, "Height"),
    com::propget<&Iqap::get_BackGround>(0xE7, "BackGround", "Value", kPicture),
    com::propput<&Iqap::put_BackGround>(0xE7, "BackGround", "Value", kPicture),
    com::method<&Iqap::LoadPictureFromFille>(0xE8, "LoadPictureFromFille", "sFileName,bRet", kResult),
    com::method<&Iqap::ChannelFree>(0xE9, "ChannelFree"),
};

// Unlike the events description below, this one is not dispinterface-only, so early-bound callers
// get the vtable that the same member table names.
inline constexpr com::InterfaceDesc kQuarnAudioPlayDesc{
    .name = "IQuarnAudioPlay", .iid = IQuarnAudioPlay::kIid, .members = kQuarnAudioPlayMembers,
    .doc = "Dispatch interface for QuarnAudioPlay Control", .library = &kSonelleLibrary};

// Event DISPIDs.
inline constexpr com::DISPID kOnActivate = 0xC9;
// Event ids start again at 0xC9. They form a space separate from IQuarnAudioPlay's, where 0xC9 is
// Visible.
inline constexpr com::DISPID kOnClick = 0xCA;
inline constexpr com::DISPID kOnCreate = 0xCB;
inline constexpr com::DISPID kOnDblClick = 0xCC;
inline constexpr com::DISPID kOnDestroy = 0xCD;
inline constexpr com::DISPID kOnDeactivate = 0xCE;
inline constexpr com::DISPID kOnKeyPress = 0xCF;
inline constexpr com::DISPID kOnPaint = 0xD0;
// Raised, with no arguments, when the play window ends.
inline constexpr com::DISPID kOnAudioSyncStop = 0xD1;

// Each event is a dispatch-only method with no result. OnKeyPress alone takes an argument: a short
// passed by reference, with bit 0 of inOutMask marking it in-out so a sink's change reaches the
// caller.
inline constexpr com::MemberDesc kQuarnAudioPlayEventMembers[] = {
    com::dispMethod<>(kOnActivate, "OnActivate"),
    com::dispMethod<>(kOnClick, "OnClick"),
    com::dispMethod<>(kOnCreate, "OnCreate"),
    com::dispMethod<>(kOnDblClick, "OnDblClick"),
    com::dispMethod<>(kOnDestroy, "OnDestroy"),
    com::dispMethod<>(kOnDeactivate, "OnDeactivate"),
    com::dispMethod<com::VT_I2 | com::VT_BYREF>(kOnKeyPress, "OnKeyPress", "Key", {.inOutMask = 1}),
    com::dispMethod<>(kOnPaint, "OnPaint"),
    com::dispMethod<>(kOnAudioSyncStop, "OnAudioSyncStop"),
};

// Dispatch-only: sinks receive these events through IDispatch::Invoke, so no vtable layout is
// promised for them.
inline constexpr com::InterfaceDesc kQuarnAudioPlayEventsDesc{
    .name = "IQuarnAudioPlayEvents", .iid = DIID_IQuarnAudioPlayEvents, .members = kQuarnAudioPlayEventMembers,
    .doc = "Events interface for QuarnAudioPlay Control", .typeFlags = com::TYPEFLAG_FDISPATCHABLE,
    .dispinterfaceOnly = true, .library = &kSonelleLibrary};

// Binds the class identifier to its default interface and its default source; IProvideClassInfo2
// reports the source for GUIDKIND_DEFAULT_SOURCE_DISP_IID.
inline constexpr com::CoclassDesc kQuarnAudioPlayClass{
    "QuarnAudioPlay", CLASS_QuarnAudioPlay, &kQuarnAudioPlayDesc, &kQuarnAudioPlayEventsDesc,
    kClassDescription, com::kControlClassFlags, &kSonelleLibrary};

inline std::span<const com::TypeRef> sonelleTypes() {
    // A function-local static, so the returned span stays valid after the call. The order is three
    // enums, then the interface, the events and the coclass.
    static constexpr com::TypeRef kTypes[] = {kTxActiveFormBorderStyle, kTxPrintScale, kTxMouseButton,
                                              kQuarnAudioPlayDesc, kQuarnAudioPlayEventsDesc,
                                              kQuarnAudioPlayClass};
    return kTypes;
}

}  // namespace sonelle
