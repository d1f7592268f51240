// IDispatch and the structures of a late-bound call: DISPPARAMS (arguments in reverse
// order, named arguments first) and EXCEPINFO (what a failing member reports).
#pragma once

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace com {

struct ITypeInfo;

// DISPID_PROPERTYPUT is the one named-argument DISPID the dispatcher accepts for a property put;
// DISPID_UNKNOWN is what it leaves for a name it cannot resolve.
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_BACKCOLOR = -501;
inline constexpr DISPID DISPID_FONT = -512;
inline constexpr DISPID DISPID_ENABLED = -514;
inline constexpr DISPID DISPID_CAPTION = -518;

// Bits of Invoke's flags: a put or putref bit makes the dispatcher look only at put members,
// otherwise METHOD and PROPERTYGET may be combined, so 3 matches a method or a getter.
inline constexpr uint16_t DISPATCH_METHOD = 1;
inline constexpr uint16_t DISPATCH_PROPERTYGET = 2;
inline constexpr uint16_t DISPATCH_PROPERTYPUT = 4;
inline constexpr uint16_t DISPATCH_PROPERTYPUTREF = 8;

inline constexpr LCID LOCALE_USER_DEFAULT = 0x400;

struct DISPPARAMS {
    VARIANTARG* rgvarg = nullptr;    // arguments, last one first
    // DISPIDs of the named arguments, one for each of the first cNamedArgs entries of rgvarg; the
    // dispatcher rejects cNamedArgs above cArgs.
    DISPID* rgdispidNamedArgs = nullptr;
    uint32_t cArgs = 0;
    uint32_t cNamedArgs = 0;
};

struct EXCEPINFO {
    uint16_t wCode = 0;
    uint16_t wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    uint32_t dwHelpContext = 0;
    void* pvReserved = nullptr;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
    // The dispatcher's fillExcepInfo puts the failing member's HRESULT here and leaves wCode zero.
    SCODE scode = 0;
};

// Frees the texts an EXCEPINFO holds and zeroes it.
void clearExcepInfo(EXCEPINFO* info);

struct IDispatch : IUnknown {
    static constexpr GUID kIid = makeGuid("{00020400-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, const OLECHAR* const* names, uint32_t count, LCID lcid,
                                  DISPID* ids) = 0;
    // argErr receives the rgvarg index of the argument that could not be bound.
    virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excepInfo, uint32_t* argErr) = 0;

protected:
    ~IDispatch() = default;
};

}  // namespace com
