/*
 * Implements ITypeLib over a library description. The type list comes each time from the
 * description's optional types function, and each type info is made anew through makeTypeInfo.
 * TLIBATTR blocks stay in a mutex-guarded map until ReleaseTLibAttr. The helpers read a TypeRef's
 * kind, GUID, name and doc from its interface, its class or else its typeDef.
 */
#include "platform/com/typelib.h"

#include <map>
#include <memory>
#include <mutex>

#include "platform/com/object.h"
#include "platform/com/typeinfo_base.h"

namespace com {

namespace {

TYPEKIND kindOf(const TypeRef& type) {
    // A dual interface reports TKIND_DISPATCH, the view makeTypeInfo gives it.
    if (type.iface) return type.iface->vtableOnly() ? TKIND_INTERFACE : TKIND_DISPATCH;
    if (type.coclass) return TKIND_COCLASS;
    return type.typeDef->kind == TypeDefDesc::Kind::Enum ? TKIND_ENUM : TKIND_ALIAS;
}

GUID guidOf(const TypeRef& type) {
    if (type.iface) return type.iface->iid;
    if (type.coclass) return type.coclass->clsid;
    return type.typeDef->guid;
}

std::string_view nameOf(const TypeRef& type) {
    if (type.iface) return type.iface->name;
    if (type.coclass) return type.coclass->name;
    return type.typeDef->name;
}

std::string_view docOf(const TypeRef& type) {
    if (type.iface) return type.iface->doc;
    if (type.coclass) return type.coclass->doc;
    return type.typeDef->doc;
}

class TypeLib : public ComObject<TypeLib, ITypeLib> {
public:
    explicit TypeLib(const LibraryDesc& desc) : d_(desc) {}

    // A library with no types function reports 0.
    uint32_t GetTypeInfoCount() override { return static_cast<uint32_t>(types().size()); }

    HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index >= types().size()) return TYPE_E_ELEMENTNOTFOUND;
        *info = makeTypeInfo(types()[index]).detach();
        return S_OK;
    }

    HRESULT GetTypeInfoType(uint32_t index, TYPEKIND* kind) override {
        if (!kind) return E_POINTER;
        if (index >= types().size()) return TYPE_E_ELEMENTNOTFOUND;
        *kind = kindOf(types()[index]);
        return S_OK;
    }

    HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        // GUID_NULL never matches. Among types sharing a GUID, the first listed wins.
        if (guid == GUID_NULL) return TYPE_E_ELEMENTNOTFOUND;
        for (const TypeRef& type : types())
            if (guidOf(type) == guid) {
                *info = makeTypeInfo(type).detach();
                return S_OK;
            }
        return TYPE_E_ELEMENTNOTFOUND;
    }

    HRESULT GetLibAttr(TLIBATTR** out) override {
        if (!out) return E_POINTER;
        auto attr = std::make_unique<TLIBATTR>();
        attr->guid = d_.libid;
        attr->lcid = d_.lcid;
        attr->wMajorVerNum = d_.majorVersion;
        attr->wMinorVerNum = d_.minorVersion;
        attr->wLibFlags = d_.flags;
        // The lock covers only the map insert; the attributes are filled before it is taken.
        std::lock_guard lock(mutex_);
        *out = attr.get();
        attrs_.emplace(attr.get(), std::move(attr));
        return S_OK;
    }

    HRESULT GetDocumentation(int32_t index, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) override {
        // -1 documents the library itself; any other negative index is not found.
        if (index == -1) return detail::documentation(d_.name, d_.doc, name, doc, helpContext, helpFile);
        if (index < 0 || static_cast<size_t>(index) >= types().size()) return TYPE_E_ELEMENTNOTFOUND;
        const TypeRef& type = types()[static_cast<size_t>(index)];
        return detail::documentation(nameOf(type), docOf(type), name, doc, helpContext, helpFile);
    }

    void ReleaseTLibAttr(TLIBATTR* attr) override {
        std::lock_guard lock(mutex_);
        attrs_.erase(attr);
    }

private:
    // An empty list when the description has no types function.
    std::span<const TypeRef> types() const { return d_.types ? d_.types() : std::span<const TypeRef>{}; }

    const LibraryDesc& d_;
    std::mutex mutex_;
    std::map<TLIBATTR*, std::unique_ptr<TLIBATTR>> attrs_;
};

}  // namespace

ComPtr<ITypeLib> makeTypeLib(const LibraryDesc& desc) { return TypeLib::create(desc); }

// The first match in list order, or -1 when the library has no list or lacks the type.
int32_t indexInLibrary(const LibraryDesc& library, const TypeRef& type) {
    if (!library.types) return -1;
    const std::span<const TypeRef> types = library.types();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i] == type) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace com
