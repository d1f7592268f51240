/*
 * Describes the stdole type library as constant tables: the member lists of IUnknown and
 * IDispatch, the library record, the OLE_COLOR alias and the two root interface descriptions. Each
 * type description points back to kStdOleLibrary, and the library reaches its types through
 * stdoleTypes, so the two sides refer to each other.
 */
#include "platform/com/stdole.h"

namespace com {

namespace {

// The array is static, so the span returned stays valid after the call; its order is the order in
// which the library lists its types.
std::span<const TypeRef> stdoleTypes() {
    static constexpr TypeRef kTypes[] = {kOleColorType, kFontDispDesc, kPictureDispDesc, kUnknownDesc, kDispatchDesc};
    return kTypes;
}

// The functions of IUnknown and IDispatch as the platform's stdole lists them. Its GUID,
// DISPPARAMS and EXCEPINFO records are not described here: pointers to them read as void
// pointers.
constexpr MemberDesc kUnknownMembers[] = {
    dispMethod<VT_BYREF | VT_VOID, VT_BYREF | VT_VOID>(
        0x60000000, "QueryInterface", "riid,ppvObj", {.restricted = true, .outMask = 2, .pointerToPointerMask = 2}),
    dispMethod<>(0x60000001, "AddRef", {}, {.restricted = true, .result = VT_UI4}),
    dispMethod<>(0x60000002, "Release", {}, {.restricted = true, .result = VT_UI4}),
};

// Each mask has one bit per parameter, lowest bit first. GetIDsOfNames' outMask 16 is bit 4, the
// fifth parameter rgdispid, and its pointerToPointerMask 2 marks rgszNames. Invoke's 0xE0 sets
// bits 5 to 7: pvarResult, pexcepinfo and puArgErr.
constexpr MemberDesc kDispatchMembers[] = {
    dispMethod<VT_BYREF | VT_UINT>(0x60010000, "GetTypeInfoCount", "pctinfo", {.restricted = true, .outMask = 1}),
    dispMethod<VT_UINT, VT_UI4, VT_BYREF | VT_VOID>(
        0x60010001, "GetTypeInfo", "itinfo,lcid,pptinfo",
        {.restricted = true, .outMask = 4, .pointerToPointerMask = 4}),
    dispMethod<VT_BYREF | VT_VOID, VT_BYREF | VT_I1, VT_UINT, VT_UI4, VT_BYREF | VT_I4>(
        0x60010002, "GetIDsOfNames", "riid,rgszNames,cNames,lcid,rgdispid",
        {.restricted = true, .outMask = 16, .pointerToPointerMask = 2}),
    dispMethod<VT_I4, VT_BYREF | VT_VOID, VT_UI4, VT_UI2, VT_BYREF | VT_VOID, VT_BYREF | VT_VARIANT,
               VT_BYREF | VT_VOID, VT_BYREF | VT_UINT>(
        0x60010003, "Invoke", "dispidMember,riid,lcid,wFlags,pdispparams,pvarResult,pexcepinfo,puArgErr",
        {.restricted = true, .outMask = 0xE0}),
};

}  // namespace

constexpr LibraryDesc kStdOleLibrary{"stdole", LIBID_stdole, "OLE Automation", 2, 0, 0, 0, &stdoleTypes};

constexpr TypeDefDesc kOleColorType{TypeDefDesc::Kind::Alias, "OLE_COLOR",
                                    makeGuid("{66504301-BE0F-101A-8BBB-00AA00300CAB}"), {}, VT_UI4, {},
                                    &kStdOleLibrary};

constexpr InterfaceDesc kUnknownDesc{"IUnknown", IUnknown::kIid, kUnknownMembers, "", TYPEFLAG_FHIDDEN,
                                     false, 0, 0, &kStdOleLibrary};
// The last argument names kUnknownDesc as the interface IDispatch derives from.
constexpr InterfaceDesc kDispatchDesc{"IDispatch", IDispatch::kIid, kDispatchMembers, "", TYPEFLAG_FRESTRICTED,
                                      false, 0, 0, &kStdOleLibrary, &kUnknownDesc};

}  // namespace com
