// A minimal ITypeLib over a library description: its attributes and documentation and the
// type info of each type it declares, as containers browse a control's library.
#pragma once

#include "platform/com/typeinfo.h"

namespace com {

struct TLIBATTR {
    GUID guid;
    LCID lcid = 0;
    uint16_t wMajorVerNum = 0;
    uint16_t wMinorVerNum = 0;
    uint16_t wLibFlags = 0;
};

struct ITypeLib : IUnknown {
    static constexpr GUID kIid = makeGuid("{00020402-0000-0000-C000-000000000046}");
    using Base = IUnknown;

    virtual uint32_t GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) = 0;
    virtual HRESULT GetTypeInfoType(uint32_t index, TYPEKIND* kind) = 0;
    virtual HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
    // Index -1 documents the library itself. Any out pointer may be null.
    virtual HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* doc, uint32_t* helpContext,
                                     BSTR* helpFile) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;

protected:
    ~ITypeLib() = default;
};

ComPtr<ITypeLib> makeTypeLib(const LibraryDesc& desc);

// Where `type` stands in `library`'s list; -1 when it is not there.
int32_t indexInLibrary(const LibraryDesc& library, const TypeRef& type);

}  // namespace com
