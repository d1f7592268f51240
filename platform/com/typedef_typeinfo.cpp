// Type infos of enums and aliases: an enum's values as constants, an alias's type.
#include <cctype>

#include "platform/com/typeinfo_base.h"

namespace com {

namespace {

using detail::documentation;
using detail::TypeInfoBase;
using detail::VarDescBlock;

// Member ids of an enum's values, by position.
constexpr MEMBERID kFirstValueId = 0x40000000;

// Names compare as automation names do: without regard to the case of ASCII letters.
bool sameName(const OLECHAR* a, std::string_view b) {
    // A null name matches nothing.
    if (!a) return false;
    size_t i = 0;
    for (; a[i] != 0; ++i) {
        // Any non-ASCII character, or a name longer than b, is a mismatch.
        if (i >= b.size() || a[i] > 0x7F) return false;
        // The cast to unsigned char keeps std::tolower away from negative values.
        if (std::tolower(static_cast<int>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    // The lengths must be equal, so "high" does not match "highTide".
    return i == b.size();
}

class TypeDefTypeInfo : public ComObject<TypeDefTypeInfo, TypeInfoBase> {
public:
    // The library recorded here supplies the version numbers and the containing library. Without
    // one, GetContainingTypeLib answers E_NOTIMPL.
    explicit TypeDefTypeInfo(const TypeDefDesc& desc) : d_(desc) { belongsTo(desc, desc.library); }

    HRESULT GetTypeAttr(TYPEATTR** out) override {
        if (!out) return E_POINTER;
        auto attr = std::make_unique<TYPEATTR>();
        attr->guid = d_.guid;
        attr->typekind = isEnum() ? TKIND_ENUM : TKIND_ALIAS;
        // An alias has no values.
        attr->cVars = isEnum() ? static_cast<uint16_t>(d_.values.size()) : 0;
        attr->wMajorVerNum = libraryMajor();
        attr->wMinorVerNum = libraryMinor();
        if (!isEnum()) attr->tdescAlias.vt = d_.aliasOf;
        return handOut(std::move(attr), out);
    }

    HRESULT GetVarDesc(uint32_t index, VARDESC** out) override {
        if (!out) return E_POINTER;
        // An alias has no variables at all.
        if (!isEnum() || index >= d_.values.size()) return TYPE_E_ELEMENTNOTFOUND;
        auto block = std::make_unique<VarDescBlock>();
        block->value.vt = VT_I4;
        block->value.lVal = d_.values[index].value;
        // Ids run from kFirstValueId by position, so the second value gets 0x40000001.
        block->desc.memid = kFirstValueId + static_cast<MEMBERID>(index);
        // The value lives in the same block as the description, so it stays valid as long as the
        // handed-out VARDESC.
        block->desc.lpvarValue = &block->value;
        block->desc.elemdescVar.tdesc.vt = VT_I4;
        block->desc.varkind = VAR_CONST;
        return handOut(std::move(block), out);
    }

    HRESULT GetNames(MEMBERID id, BSTR* names, uint32_t maxNames, uint32_t* count) override {
        if (!names || !count) return E_POINTER;
        *count = 0;
        const EnumValue* value = byId(id);
        if (!value) return TYPE_E_ELEMENTNOTFOUND;
        // With maxNames zero the call still succeeds, with a count of 0.
        if (maxNames > 0) names[(*count)++] = bstrFromUtf8(value->name);
        return S_OK;
    }

    HRESULT GetIDsOfNames(const OLECHAR* const* names, uint32_t count, MEMBERID* ids) override {
        if (!names || !ids) return E_POINTER;
        // With no names, ids is left untouched.
        if (count == 0) return S_OK;
        for (uint32_t i = 0; i < count; ++i) ids[i] = MEMBERID_NIL;
        for (size_t i = 0; i < d_.values.size(); ++i)
            if (sameName(names[0], d_.values[i].name)) {
                ids[0] = kFirstValueId + static_cast<MEMBERID>(i);
                // Only the first name is looked up. A constant has no parameter names, so any
                // further name answers DISP_E_UNKNOWNNAME, with ids[0] still set.
                return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
            }
        return DISP_E_UNKNOWNNAME;
    }

    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) override {
        if (id == MEMBERID_NIL) return documentation(d_.name, d_.doc, name, doc, helpContext, helpFile);
        const EnumValue* value = byId(id);
        if (!value) return TYPE_E_ELEMENTNOTFOUND;
        // Values carry no documentation string of their own.
        return documentation(value->name, {}, name, doc, helpContext, helpFile);
    }

    // Enums and aliases have no functions, implemented types or callable members.
    HRESULT GetFuncDesc(uint32_t, FUNCDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetRefTypeOfImplType(uint32_t, HREFTYPE*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetImplTypeFlags(uint32_t, int32_t*) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo**) override { return TYPE_E_ELEMENTNOTFOUND; }
    HRESULT Invoke(void*, MEMBERID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    bool isEnum() const { return d_.kind == TypeDefDesc::Kind::Enum; }
    const EnumValue* byId(MEMBERID id) const {
        // The subtraction is done in 64 bits, so an id below kFirstValueId, such as MEMBERID_NIL,
        // gives a negative index instead of overflowing.
        const int64_t index = int64_t{id} - kFirstValueId;
        if (!isEnum() || index < 0 || index >= static_cast<int64_t>(d_.values.size())) return nullptr;
        return &d_.values[static_cast<size_t>(index)];
    }

    const TypeDefDesc& d_;
};

}  // namespace

ComPtr<ITypeInfo> makeTypeInfo(const TypeDefDesc& desc) { return TypeDefTypeInfo::create(desc); }

}  // namespace com
