#include "platform/com/typeinfo.h"

#include <algorithm>
#include <vector>

#include "platform/com/dispatch_invoker.h"
#include "platform/com/typeinfo_base.h"

namespace com {

namespace {

using detail::documentation;
using detail::FuncDescBlock;
using detail::TypeInfoBase;

TYPEDESC typeOf(VARTYPE vt, TYPEDESC& pointee) {
    if (!(vt & VT_BYREF)) return TYPEDESC{nullptr, vt};
    pointee = TYPEDESC{nullptr, static_cast<VARTYPE>(vt & ~VT_BYREF)};
    return TYPEDESC{&pointee, VT_PTR};
}

// A parameter declared with a named type: the type by reference, an interface through a
// pointer, and one pointer more when the parameter is by reference. `inner` and `outer`
// hold the levels below the one answered.
TYPEDESC declaredTypeOf(VARTYPE vt, const TypeRef& type, HREFTYPE ref, TYPEDESC& inner, TYPEDESC& outer) {
    TYPEDESC t{nullptr, VT_USERDEFINED, ref};
    if (type.iface || type.coclass) {
        inner = t;
        t = TYPEDESC{&inner, VT_PTR};
    }
    if (vt & VT_BYREF) {
        outer = t;
        t = TYPEDESC{&outer, VT_PTR};
    }
    return t;
}

class InterfaceTypeInfo : public ComObject<InterfaceTypeInfo, TypeInfoBase> {
public:
    explicit InterfaceTypeInfo(const InterfaceDesc& desc) : d_(desc) {
        belongsTo(desc, desc.library);
        for (const MemberDesc& m : d_.members)
            if (m.options.valueType && std::find(refs_.begin(), refs_.end(), m.options.valueType) == refs_.end())
                refs_.push_back(m.options.valueType);
    }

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
        block->pointees.resize(2 * block->params.size());
        for (uint16_t i = 0; i < m.paramCount; ++i) {
            TYPEDESC& inner = block->pointees[2 * i];
            TYPEDESC& outer = block->pointees[2 * i + 1];
            const bool declared = m.options.valueType && i == m.paramCount - 1;
            block->params[i].tdesc = declared ? declaredTypeOf(m.paramTypes[i], m.options.valueType,
                                                               refOf(m.options.valueType), inner, outer)
                                              : typeOf(m.paramTypes[i], inner);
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

    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (ref >= refs_.size()) return TYPE_E_ELEMENTNOTFOUND;
        *out = makeTypeInfo(refs_[ref]).detach();
        return S_OK;
    }

    HRESULT GetVarDesc(uint32_t, VARDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }

private:
    const MemberDesc* byId(MEMBERID id) const {
        for (const MemberDesc& m : d_.members)
            if (m.dispid == id) return &m;
        return nullptr;
    }
    HREFTYPE refOf(const TypeRef& type) const {
        return static_cast<HREFTYPE>(std::find(refs_.begin(), refs_.end(), type) - refs_.begin());
    }

    const InterfaceDesc& d_;
    std::vector<TypeRef> refs_;  // the named types its members use; an HREFTYPE indexes it
};

class CoclassTypeInfo : public ComObject<CoclassTypeInfo, TypeInfoBase> {
public:
    explicit CoclassTypeInfo(const CoclassDesc& desc) : d_(desc) { belongsTo(desc, desc.library); }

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
    HRESULT GetVarDesc(uint32_t, VARDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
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

ComPtr<ITypeInfo> makeTypeInfo(const TypeRef& type) {
    if (type.typeDef) return makeTypeInfo(*type.typeDef);
    if (type.iface) return makeTypeInfo(*type.iface);
    if (type.coclass) return makeTypeInfo(*type.coclass);
    return nullptr;
}

}  // namespace com
