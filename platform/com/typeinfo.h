// A minimal ITypeInfo over an interface, class, enum or alias description: enough for
// containers and tools to read attributes, members, names and documentation, to follow a
// member's declared types, an interface's base and a class's default and event interfaces,
// and to reach the library that declares each type. A dual interface shows as the platform
// shows it: its dispatch view (IUnknown's and IDispatch's functions first, [retval]s as
// results), and behind it, through GetRefTypeOfImplType(-1), its v-table view.
#pragma once

#include "platform/com/type_description.h"

namespace com {

inline constexpr VARTYPE VT_PTR = 26;
inline constexpr MEMBERID MEMBERID_NIL = -1;

enum TYPEKIND : int32_t {
    TKIND_ENUM, TKIND_RECORD, TKIND_MODULE, TKIND_INTERFACE, TKIND_DISPATCH, TKIND_COCLASS, TKIND_ALIAS
};
enum VARKIND : int32_t { VAR_PERINSTANCE, VAR_STATIC, VAR_CONST, VAR_DISPATCH };
enum FUNCKIND : int32_t { FUNC_VIRTUAL, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum CALLCONV : int32_t { CC_STDCALL = 4 };

using HREFTYPE = uint32_t;

// A parameter or result type; VT_PTR points at the referenced type, VT_USERDEFINED names
// a type that the describing type info's GetRefTypeInfo gives for hreftype.
struct TYPEDESC {
    const TYPEDESC* lptdesc = nullptr;
    VARTYPE vt = VT_EMPTY;
    HREFTYPE hreftype = 0;
};

struct PARAMDESC {
    void* pparamdescex = nullptr;
    uint16_t wParamFlags = 0;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    PARAMDESC paramdesc;
};

struct FUNCDESC {
    MEMBERID memid = 0;
    ELEMDESC* lprgelemdescParam = nullptr;
    FUNCKIND funckind = FUNC_DISPATCH;
    InvokeKind invkind = InvokeKind::Method;
    CALLCONV callconv = CC_STDCALL;
    int16_t cParams = 0;
    int16_t cParamsOpt = 0;
    int16_t oVft = 0;  // v-table offset in bytes (dual interfaces)
    ELEMDESC elemdescFunc;
    uint16_t wFuncFlags = 0;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid = 0;
    TYPEKIND typekind = TKIND_DISPATCH;
    uint16_t cFuncs = 0;
    uint16_t cVars = 0;
    uint16_t cImplTypes = 0;
    uint16_t cbSizeVft = 0;
    uint16_t wTypeFlags = 0;
    uint16_t wMajorVerNum = 0;
    uint16_t wMinorVerNum = 0;
    TYPEDESC tdescAlias;  // TKIND_ALIAS: the aliased type
};

// An enum's constant: its value, named through GetNames of memid.
struct VARDESC {
    MEMBERID memid = 0;
    VARIANT* lpvarValue = nullptr;
    ELEMDESC elemdescVar;
    uint16_t wVarFlags = 0;
    VARKIND varkind = VAR_CONST;
};

struct ITypeLib;

struct ITypeInfo : IUnknown {
    static constexpr GUID kIid = makeGuid("{00020401-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
    virtual HRESULT GetFuncDesc(uint32_t index, FUNCDESC** desc) = 0;
    // The member's name, then its parameter names (not the retval's).
    virtual HRESULT GetNames(MEMBERID id, BSTR* names, uint32_t maxNames, uint32_t* count) = 0;
    virtual HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* ref) = 0;
    virtual HRESULT GetImplTypeFlags(uint32_t index, int32_t* flags) = 0;
    virtual HRESULT GetIDsOfNames(const OLECHAR* const* names, uint32_t count, MEMBERID* ids) = 0;
    virtual HRESULT Invoke(void* instance, MEMBERID id, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                           EXCEPINFO* excepInfo, uint32_t* argErr) = 0;
    // MEMBERID_NIL documents the type itself. Any out pointer may be null.
    virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) = 0;
    virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
    virtual HRESULT GetVarDesc(uint32_t index, VARDESC** desc) = 0;
    virtual void ReleaseVarDesc(VARDESC* desc) = 0;
    // The library that declares the type and the type's index in it; E_NOTIMPL for a type
    // described without one. Either out pointer may be null.
    virtual HRESULT GetContainingTypeLib(ITypeLib** library, uint32_t* index) = 0;

protected:
    ~ITypeInfo() = default;
};

// A dual interface or a dispinterface as its dispatch view; a plain v-table interface as itself.
ComPtr<ITypeInfo> makeTypeInfo(const InterfaceDesc& desc);
ComPtr<ITypeInfo> makeTypeInfo(const CoclassDesc& desc);
ComPtr<ITypeInfo> makeTypeInfo(const TypeDefDesc& desc);
ComPtr<ITypeInfo> makeTypeInfo(const TypeRef& type);

}  // namespace com
