#include "platform/com/typeinfo.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/dispatch_invoker.h"
#include "platform/com/object.h"

namespace com {

namespace {

// What GetFuncDesc hands out, kept until ReleaseFuncDesc.
struct FuncDescBlock {
    FUNCDESC desc;
    std::vector<ELEMDESC> params;
    std::vector<TYPEDESC> pointees;
};

TYPEDESC typeOf(VARTYPE vt, TYPEDESC& pointee) {
    if (!(vt & VT_BYREF)) return TYPEDESC{nullptr, vt};
    pointee = TYPEDESC{nullptr, static_cast<VARTYPE>(vt & ~VT_BYREF)};
    return TYPEDESC{&pointee, VT_PTR};
}

// Shared by interface and class type infos: hands out and takes back the allocated blocks.
class TypeInfoBase : public ITypeInfo {
public:
    using Interface = ITypeInfo;

    void ReleaseTypeAttr(TYPEATTR* attr) override {
        std::lock_guard lock(mutex_);
        attrs_.erase(attr);
    }
    void ReleaseFuncDesc(FUNCDESC* desc) override {
        std::lock_guard lock(mutex_);
        funcs_.erase(desc);
    }

protected:
    HRESULT handOut(std::unique_ptr<TYPEATTR> attr, TYPEATTR** out) {
        std::lock_guard lock(mutex_);
        *out = attr.get();
        attrs_.emplace(attr.get(), std::move(attr));
        return S_OK;
    }
    HRESULT handOut(std::unique_ptr<FuncDescBlock> block, FUNCDESC** out) {
        std::lock_guard lock(mutex_);
        *out = &block->desc;
        funcs_.emplace(&block->desc, std::move(block));
        return S_OK;
    }

private:
    std::mutex mutex_;
    std::map<TYPEATTR*, std::unique_ptr<TYPEATTR>> attrs_;
    std::map<FUNCDESC*, std::unique_ptr<FuncDescBlock>> funcs_;
};

HRESULT documentation(std::string_view name, std::string_view doc, BSTR* nameOut, BSTR* docOut,
                      uint32_t* helpContext, BSTR* helpFile) {
    if (nameOut) *nameOut = bstrFromUtf8(name);
    if (docOut) *docOut = doc.empty() ? nullptr : bstrFromUtf8(doc);
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = nullptr;
    return S_OK;
}

class InterfaceTypeInfo : public ComObject<InterfaceTypeInfo, TypeInfoBase> {
public:
    explicit InterfaceTypeInfo(const InterfaceDesc& desc) : d_(desc) {}

    HRESULT GetTypeAttr(TYPEATTR** out) override {
        if (!out) return E_POINTER;
        auto attr = std::make_unique<TYPEATTR>();
        attr->guid = d_.iid;
        attr->typekind = TKIND_DISPATCH;
        attr->cFuncs = static_cast<uint16_t>(d_.members.size());
        // IUnknown and IDispatch slots first, then one slot per member in table order.
        attr->cbSizeVft = static_cast<uint16_t>((d_.dispinterfaceOnly ? 7 : 7 + d_.members.size()) * sizeof(void*));
        attr->wTypeFlags = d_.typeFlags;
        attr->wMajorVerNum = d_.majorVersion;
        attr->wMinorVerNum = d_.minorVersion;
        return handOut(std::move(attr), out);
    }

    HRESULT GetFuncDesc(uint32_t index, FUNCDESC** out) override {
        if (!out) return E_POINTER;
        if (index >= d_.members.size()) return TYPE_E_ELEMENTNOTFOUND;
        const MemberDesc& m = d_.members[index];
        auto block = std::make_unique<FuncDescBlock>();
        block->params.resize(m.inputCount() + (m.hasRetval() ? 1 : 0));
        block->pointees.resize(block->params.size());
        for (uint16_t i = 0; i < m.paramCount; ++i) {
            block->params[i].tdesc = typeOf(m.paramTypes[i], block->pointees[i]);
            block->params[i].paramdesc.wParamFlags = m.paramFlags(i);
        }
        FUNCDESC& f = block->desc;
        f.memid = m.dispid;
        f.lprgelemdescParam = block->params.empty() ? nullptr : block->params.data();
        f.funckind = FUNC_DISPATCH;
        f.invkind = m.kind;
        f.cParams = static_cast<int16_t>(m.paramCount);
        for (uint16_t i = 0; i < m.paramCount; ++i)
            if (m.paramFlags(i) & PARAMFLAG_FOPT) ++f.cParamsOpt;
        f.oVft = d_.dispinterfaceOnly ? 0 : static_cast<int16_t>((7 + index) * sizeof(void*));
        f.elemdescFunc.tdesc.vt = d_.dispinterfaceOnly ? VT_VOID : VT_HRESULT;
        f.wFuncFlags = m.funcFlags();
        return handOut(std::move(block), out);
    }

    HRESULT GetNames(MEMBERID id, BSTR* names, uint32_t maxNames, uint32_t* count) override {
        if (!names || !count) return E_POINTER;
        *count = 0;
        const MemberDesc* m = byId(id);
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        if (maxNames == 0) return S_OK;
        names[(*count)++] = bstrFromUtf8(m->name);
        for (uint16_t i = 0; i < m->inputCount() && *count < maxNames; ++i)
            names[(*count)++] = bstrFromUtf8(m->paramName(i));
        return S_OK;
    }

    HRESULT GetRefTypeOfImplType(uint32_t, HREFTYPE*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetImplTypeFlags(uint32_t, int32_t*) override { return TYPE_E_ELEMENTNOTFOUND; }

    HRESULT GetIDsOfNames(const OLECHAR* const* names, uint32_t count, MEMBERID* ids) override {
        return dispGetIDsOfNames(d_, names, count, ids);
    }

    HRESULT Invoke(void* instance, MEMBERID id, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override {
        if (!instance) return E_INVALIDARG;
        return dispInvoke(d_, instance, id, flags, params, result, excepInfo, argErr);
    }

    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) override {
        if (id == MEMBERID_NIL) return documentation(d_.name, d_.doc, name, doc, helpContext, helpFile);
        const MemberDesc* m = byId(id);
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        return documentation(m->name, m->options.doc, name, doc, helpContext, helpFile);
    }

    HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return TYPE_E_ELEMENTNOTFOUND; }

private:
    const MemberDesc* byId(MEMBERID id) const {
        for (const MemberDesc& m : d_.members)
            if (m.dispid == id) return &m;
        return nullptr;
    }

    const InterfaceDesc& d_;
};

class CoclassTypeInfo : public ComObject<CoclassTypeInfo, TypeInfoBase> {
public:
    explicit CoclassTypeInfo(const CoclassDesc& desc) : d_(desc) {}

    HRESULT GetTypeAttr(TYPEATTR** out) override {
        if (!out) return E_POINTER;
        auto attr = std::make_unique<TYPEATTR>();
        attr->guid = d_.clsid;
        attr->typekind = TKIND_COCLASS;
        attr->cImplTypes = static_cast<uint16_t>(implTypes().size());
        attr->wTypeFlags = d_.typeFlags;
        attr->wMajorVerNum = 1;
        return handOut(std::move(attr), out);
    }
    HRESULT GetFuncDesc(uint32_t, FUNCDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetNames(MEMBERID, BSTR*, uint32_t, uint32_t*) override { return TYPE_E_ELEMENTNOTFOUND; }

    HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* ref) override {
        if (!ref) return E_POINTER;
        if (index >= implTypes().size()) return TYPE_E_ELEMENTNOTFOUND;
        *ref = index;
        return S_OK;
    }
    HRESULT GetImplTypeFlags(uint32_t index, int32_t* flags) override {
        if (!flags) return E_POINTER;
        auto types = implTypes();
        if (index >= types.size()) return TYPE_E_ELEMENTNOTFOUND;
        *flags = types[index] == d_.sourceInterface ? IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE
                                                    : IMPLTYPEFLAG_FDEFAULT;
        return S_OK;
    }
    HRESULT GetIDsOfNames(const OLECHAR* const*, uint32_t, MEMBERID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(void*, MEMBERID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) override {
        if (id != MEMBERID_NIL) return TYPE_E_ELEMENTNOTFOUND;
        return documentation(d_.name, d_.doc, name, doc, helpContext, helpFile);
    }
    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        auto types = implTypes();
        if (ref >= types.size()) return TYPE_E_ELEMENTNOTFOUND;
        *out = makeTypeInfo(*types[ref]).detach();
        return S_OK;
    }

private:
    std::vector<const InterfaceDesc*> implTypes() const {
        std::vector<const InterfaceDesc*> types;
        if (d_.defaultInterface) types.push_back(d_.defaultInterface);
        if (d_.sourceInterface) types.push_back(d_.sourceInterface);
        return types;
    }

    const CoclassDesc& d_;
};

}  // namespace

int firstMisplacedMember(const InterfaceDesc& desc) {
    for (size_t i = 0; i < desc.members.size(); ++i) {
        const MemberDesc& m = desc.members[i];
        if (!m.vtableSlot || m.vtableSlot() != static_cast<int>(7 + i)) return static_cast<int>(i);
    }
    return -1;
}

ComPtr<ITypeInfo> makeTypeInfo(const InterfaceDesc& desc) { return InterfaceTypeInfo::create(desc); }

ComPtr<ITypeInfo> makeTypeInfo(const CoclassDesc& desc) { return CoclassTypeInfo::create(desc); }

}  // namespace com
