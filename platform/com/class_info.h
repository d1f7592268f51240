// How a container learns about a control: IProvideClassInfo2 (the class's type info and
// its default event interface) and ISpecifyPropertyPages (a control without pages), with
// mixins that implement both from a class description.
#pragma once

#include "platform/com/typeinfo.h"

namespace com {

inline constexpr uint32_t GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B283-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT GetClassInfo(ITypeInfo** info) = 0;

protected:
    ~IProvideClassInfo() = default;
};

struct IProvideClassInfo2 : IProvideClassInfo {
    static constexpr GUID kIid = makeGuid("{A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851}");
    using Base = IProvideClassInfo;
    virtual HRESULT GetGUID(uint32_t kind, GUID* guid) = 0;

protected:
    ~IProvideClassInfo2() = default;
};

// A counted array of GUIDs; pElems is released with std::free by the caller.
struct CAUUID {
    uint32_t cElems = 0;
    GUID* pElems = nullptr;
};

struct ISpecifyPropertyPages : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B28B-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT GetPages(CAUUID* pages) = 0;

protected:
    ~ISpecifyPropertyPages() = default;
};

template <const CoclassDesc& Desc>
class ProvideClassInfo2Impl : public IProvideClassInfo2 {
public:
    using Interface = IProvideClassInfo2;

    HRESULT GetClassInfo(ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = makeTypeInfo(Desc).detach();
        return S_OK;
    }
    HRESULT GetGUID(uint32_t kind, GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = GUID_NULL;
        const InterfaceDesc* source = Desc.sourceInterface;
        if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID || source == nullptr) return E_INVALIDARG;
        *guid = source->iid;
        return S_OK;
    }
};

class NoPropertyPagesImpl : public ISpecifyPropertyPages {
public:
    using Interface = ISpecifyPropertyPages;

    HRESULT GetPages(CAUUID* pages) override {
        if (!pages) return E_POINTER;
        *pages = CAUUID{};
        return S_OK;
    }
};

}  // namespace com
