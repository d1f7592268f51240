/*
 * Builds ITypeInfo objects from interface and class descriptions. InterfaceTypeInfo shows an
 * interface in one of two views. In the dispatch view a dual interface lists its inherited
 * functions before its own, and a [retval] becomes the result. In the v-table view each function
 * answers its declared result at its slot. Named types, the base interface and a dual interface's
 * v-table view are reached through HREFTYPE handles that GetRefTypeInfo resolves, each time into a
 * new type info from makeTypeInfo. Every TYPEATTR and FUNCDESC built here goes to
 * TypeInfoBase::handOut, which keeps it until the matching Release call.
 */
#include "platform/com/typeinfo.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/com/dispatch_invoker.h"
#include "platform/com/stdole.h"
#include "platform/com/typeinfo_base.h"

namespace com {

namespace {

using detail::documentation;
using detail::FuncDescBlock;
using detail::TypeInfoBase;

// A parameter declared with a named type: the type by reference, an interface through a
// pointer, and one pointer more when the parameter is by reference. `inner` and `outer`
// hold the levels below the one answered.
TYPEDESC declaredTypeOf(VARTYPE vt, const TypeRef& type, HREFTYPE ref, TYPEDESC& inner, TYPEDESC& outer) {
    // The named type itself carries its handle. An interface or class adds one pointer level, and
    // a by-reference parameter adds one more. For example, an interface passed by reference
    // becomes PTR → PTR → USERDEFINED, with `outer` and `inner` holding the lower levels.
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

// A parameter's type from its VARTYPE: VT_BYREF is a pointer (two for a pointer to a pointer).
TYPEDESC plainTypeOf(VARTYPE vt, bool pointerToPointer, TYPEDESC& inner, TYPEDESC& outer) {
    // Example: VT_I4|VT_BYREF gives PTR → I4, with the I4 level in `inner`. With pointerToPointer
    // it gives PTR → PTR → I4, using `outer` as well. The returned TYPEDESC points into `inner`
    // and `outer`, so these must outlive it.
    if (!(vt & VT_BYREF)) return TYPEDESC{nullptr, vt};
    inner = TYPEDESC{nullptr, static_cast<VARTYPE>(vt & ~VT_BYREF)};
    if (!pointerToPointer) return TYPEDESC{&inner, VT_PTR};
    outer = TYPEDESC{&inner, VT_PTR};
    return TYPEDESC{&outer, VT_PTR};
}

// The interface `desc` derives from; none for IUnknown.
const InterfaceDesc* baseOf(const InterfaceDesc& desc) {
    // An explicit base wins. Any other description except IUnknown's is taken to derive from
    // IDispatch.
    if (desc.base) return desc.base;
    return desc.iid == IUnknown::kIid ? nullptr : &kDispatchDesc;
}

// A function and the v-table slot it sits in.
struct Function {
    const MemberDesc* member;
    int slot;
};

// The functions an interface inherits, from the root's first, in their slots.
std::vector<Function> inheritedFunctions(const InterfaceDesc& desc) {
    // Each base is inserted at the front, so for D → B → A the chain is [A, B]. A's members then
    // take slots from 0, followed by B's. One slot per member is assumed, in declaration order.
    std::vector<const InterfaceDesc*> chain;
    for (const InterfaceDesc* base = baseOf(desc); base; base = baseOf(*base)) chain.insert(chain.begin(), base);
    std::vector<Function> functions;
    for (const InterfaceDesc* base : chain)
        for (const MemberDesc& m : base->members) functions.push_back({&m, static_cast<int>(functions.size())});
    return functions;
}

// The two ways an interface shows itself: as a dispinterface (what a dual interface's type
// library lists and what IDispatch hands out, IDispatch's functions and the members called
// through Invoke, [retval]s as results) and as its v-table (its own functions as declared,
// each answering an HRESULT; a dual interface's other face, GetRefTypeOfImplType(-1)).
enum class View { Dispatch, VTable };

// Opaque handles of the two types an interface refers to beside its members' named types.
constexpr HREFTYPE kBaseRef = 0xFFFFFFFD;
constexpr HREFTYPE kVTableViewRef = 0xFFFFFFFE;

// Holds `desc` by reference, so the description must outlive every type info made from it.
class InterfaceTypeInfo : public ComObject<InterfaceTypeInfo, TypeInfoBase> {
public:
    InterfaceTypeInfo(const InterfaceDesc& desc, View view)
        : d_(desc), view_(view), inherited_(inheritedFunctions(desc)) {
        // Records the interface as its library lists it, which GetContainingTypeLib uses to find
        // its index.
        belongsTo(desc, desc.library);
        // Each distinct named type gets one handle, its position here, in order of first use.
        // Members that share a type share its handle.
        for (const MemberDesc& m : d_.members)
            if (m.options.valueType && std::find(refs_.begin(), refs_.end(), m.options.valueType) == refs_.end())
                refs_.push_back(m.options.valueType);
    }

    HRESULT GetTypeAttr(TYPEATTR** out) override {
        if (!out) return E_POINTER;
        auto attr = std::make_unique<TYPEATTR>();
        attr->guid = d_.iid;
        // Counts the inherited functions only in a dual interface's dispatch view, matching
        // functionAt.
        attr->cFuncs = static_cast<uint16_t>(functionCount());
        if (view_ == View::Dispatch) {
            attr->typekind = TKIND_DISPATCH;
            // Calls go through IDispatch's v-table, whatever the interface's own.
            attr->cbSizeVft = static_cast<uint16_t>(7 * sizeof(void*));
            // The dispatch view drops TYPEFLAG_FOLEAUTOMATION; only the v-table view keeps the
            // declared flags whole.
            attr->wTypeFlags = d_.typeFlags & ~TYPEFLAG_FOLEAUTOMATION;
        } else {
            attr->typekind = TKIND_INTERFACE;
            // Example: with 7 inherited functions and 3 members, 10 entries give 80 bytes with
            // 8-byte pointers.
            attr->cbSizeVft = static_cast<uint16_t>((inherited_.size() + d_.members.size()) * sizeof(void*));
            attr->wTypeFlags = d_.typeFlags;
        }
        // The one implemented type is the base; IUnknown has none.
        attr->cImplTypes = baseOf(d_) ? 1 : 0;
        attr->wMajorVerNum = d_.majorVersion;
        attr->wMinorVerNum = d_.minorVersion;
        return handOut(std::move(attr), out);
    }

    HRESULT GetFuncDesc(uint32_t index, FUNCDESC** out) override {
        if (!out) return E_POINTER;
        // The index counts inherited functions first only in a dual interface's dispatch view.
        const std::optional<Function> function = functionAt(index);
        if (!function) return TYPE_E_ELEMENTNOTFOUND;
        const MemberDesc& m = *function->member;
        auto block = std::make_unique<FuncDescBlock>();
        // Both vectors are sized before any pointer into them is taken. Resizing later would move
        // the elements and leave the TYPEDESC links dangling. Each parameter gets two pointee
        // slots.
        block->params.resize(m.paramCount);
        block->pointees.resize(2 * size_t{m.paramCount});
        for (uint16_t i = 0; i < m.paramCount; ++i) {
            TYPEDESC& inner = block->pointees[2 * i];
            TYPEDESC& outer = block->pointees[2 * i + 1];
            // Only the last parameter can carry the member's declared named type; the rest come
            // from the VARTYPEs.
            const bool declared = m.options.valueType && i == m.paramCount - 1;
            block->params[i].tdesc =
                declared ? declaredTypeOf(m.paramTypes[i], m.options.valueType, refOf(m.options.valueType), inner, outer)
                         : plainTypeOf(m.paramTypes[i], m.options.pointerToPointerMask & (1u << i), inner, outer);
            block->params[i].paramdesc.wParamFlags = m.paramFlags(i);
        }
        FUNCDESC& f = block->desc;
        f.memid = m.dispid;
        f.invkind = m.kind;
        f.wFuncFlags = m.funcFlags();
        // Starts at every parameter, the [retval] included.
        int16_t count = static_cast<int16_t>(m.paramCount);
        if (view_ == View::VTable) {
            f.funckind = FUNC_PUREVIRTUAL;
            // The v-table view answers the declared result, such as VT_HRESULT.
            f.elemdescFunc.tdesc.vt = m.options.result;
        } else {
            f.funckind = FUNC_DISPATCH;
            // Through Invoke the [retval] is the result; an HRESULT alone is no result.
            if (m.hasRetval()) {
                // The [retval] is the last parameter. Decrementing the count keeps it out of the
                // list, and its type loses one pointer level: PTR → I4 becomes I4. A deeper level
                // still points into `block`, which lives as long as the FUNCDESC.
                const TYPEDESC& retval = block->params[static_cast<size_t>(--count)].tdesc;
                f.elemdescFunc.tdesc = retval.vt == VT_PTR ? *retval.lptdesc : retval;
            } else {
                // A plain HRESULT becomes void; any other result stays as declared.
                f.elemdescFunc.tdesc.vt = m.options.result == VT_HRESULT ? VT_VOID : m.options.result;
            }
        }
        f.cParams = count;
        // A function with no listed parameters hands out a null array.
        f.lprgelemdescParam = count > 0 ? block->params.data() : nullptr;
        // Counts only the listed parameters, so an optional [retval] is not counted.
        for (uint16_t i = 0; i < count; ++i)
            if (m.paramFlags(i) & PARAMFLAG_FOPT) ++f.cParamsOpt;
        // The byte offset is the slot times the pointer size: slot 7 gives 56 with 8-byte
        // pointers. A dispinterface alone has no v-table, so its offset is 0.
        f.oVft = d_.dispinterfaceOnly ? 0 : static_cast<int16_t>(function->slot * static_cast<int>(sizeof(void*)));
        return handOut(std::move(block), out);
    }

    HRESULT GetNames(MEMBERID id, BSTR* names, uint32_t maxNames, uint32_t* count) override {
        // The count is zeroed before the lookup, so any failure after this point reports no names.
        if (!names || !count) return E_POINTER;
        *count = 0;
        const MemberDesc* m = byId(id);
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        // A zero-sized buffer succeeds with no names.
        if (maxNames == 0) return S_OK;
        names[(*count)++] = bstrFromUtf8(m->name);
        // Stops when the buffer is full. Example: two inputs with maxNames 2 give the member's
        // name and its first parameter's name, count 2.
        for (uint16_t i = 0; i < m->inputCount() && *count < maxNames; ++i)
            names[(*count)++] = bstrFromUtf8(m->paramName(i));
        return S_OK;
    }

    HRESULT GetRefTypeOfImplType(uint32_t index, HREFTYPE* ref) override {
        if (!ref) return E_POINTER;
        // Index 0 is the base, under the reserved handle that GetRefTypeInfo resolves.
        if (index == 0 && baseOf(d_)) return *ref = kBaseRef, S_OK;
        // -1 on a dual interface's dispatch view: its v-table view.
        if (index == 0xFFFFFFFF && view_ == View::Dispatch && d_.dual()) return *ref = kVTableViewRef, S_OK;
        // Any other index, or -1 outside a dual interface's dispatch view, is not found.
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetImplTypeFlags(uint32_t index, int32_t* flags) override {
        if (!flags) return E_POINTER;
        // Only the base exists as an implemented type, and it carries no flags.
        if (index != 0 || !baseOf(d_)) return TYPE_E_ELEMENTNOTFOUND;
        *flags = 0;
        return S_OK;
    }

    HRESULT GetIDsOfNames(const OLECHAR* const* names, uint32_t count, MEMBERID* ids) override {
        // Name lookup and calls both go through the description by way of the dispatch layer.
        return dispGetIDsOfNames(d_, names, count, ids);
    }

    HRESULT Invoke(void* instance, MEMBERID id, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override {
        // A null instance is rejected here, before dispInvoke is reached.
        if (!instance) return E_INVALIDARG;
        return dispInvoke(d_, instance, id, flags, params, result, excepInfo, argErr);
    }

    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) override {
        // MEMBERID_NIL documents the interface; other ids may also name inherited members, through
        // byId.
        if (id == MEMBERID_NIL) return documentation(d_.name, d_.doc, name, doc, helpContext, helpFile);
        const MemberDesc* m = byId(id);
        if (!m) return TYPE_E_ELEMENTNOTFOUND;
        return documentation(m->name, m->options.doc, name, doc, helpContext, helpFile);
    }

    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The reserved handles count only where they apply. Otherwise they fall through to the
        // index check below.
        if (ref == kBaseRef && baseOf(d_)) {
            *out = makeTypeInfo(*baseOf(d_)).detach();
        } else if (ref == kVTableViewRef && d_.dual()) {
            *out = InterfaceTypeInfo::create(d_, View::VTable).detach();
        } else {
            // Any other handle is an index into `refs_`, as refOf gives it out.
            if (ref >= refs_.size()) return TYPE_E_ELEMENTNOTFOUND;
            *out = makeTypeInfo(refs_[ref]).detach();
        }
        return S_OK;
    }

    // Interfaces here describe no variables.
    HRESULT GetVarDesc(uint32_t, VARDESC**) override { return TYPE_E_ELEMENTNOTFOUND; }

private:
    // A dual interface's dispatch view lists the functions of IUnknown and IDispatch first.
    bool listsInherited() const { return view_ == View::Dispatch && d_.dual(); }
    // Same count as GetTypeAttr reports in cFuncs.
    size_t functionCount() const { return (listsInherited() ? inherited_.size() : 0) + d_.members.size(); }
    // Example: in a dual dispatch view with 7 inherited functions, index 8 is member 1 in slot 8.
    // In the other views, index 0 is member 0 in slot inherited_.size().
    std::optional<Function> functionAt(uint32_t index) const {
        if (listsInherited()) {
            if (index < inherited_.size()) return inherited_[index];
            index -= static_cast<uint32_t>(inherited_.size());
        }
        if (index >= d_.members.size()) return std::nullopt;
        // The slot always counts the inherited functions, listed or not, so v-table offsets follow
        // the real layout.
        return Function{&d_.members[index], static_cast<int>(inherited_.size() + index)};
    }
    // Own members are searched first, so an own member with an inherited member's dispid shadows
    // it.
    const MemberDesc* byId(MEMBERID id) const {
        for (const MemberDesc& m : d_.members)
            if (m.dispid == id) return &m;
        for (const Function& f : inherited_)
            if (f.member->dispid == id) return f.member;
        return nullptr;
    }
    // Every valueType was added by the constructor, so the search finds it. A type not there would
    // yield refs_.size(), which GetRefTypeInfo rejects.
    HREFTYPE refOf(const TypeRef& type) const {
        return static_cast<HREFTYPE>(std::find(refs_.begin(), refs_.end(), type) - refs_.begin());
    }

    const InterfaceDesc& d_;
    View view_;
    std::vector<Function> inherited_;
    std::vector<TypeRef> refs_;  // the named types its members use; an HREFTYPE indexes it
};

// Also holds its description by reference, so the description must outlive the type info.
class CoclassTypeInfo : public ComObject<CoclassTypeInfo, TypeInfoBase> {
public:
    explicit CoclassTypeInfo(const CoclassDesc& desc) : d_(desc) { belongsTo(desc, desc.library); }

    HRESULT GetTypeAttr(TYPEATTR** out) override {
        if (!out) return E_POINTER;
        auto attr = std::make_unique<TYPEATTR>();
        attr->guid = d_.clsid;
        attr->typekind = TKIND_COCLASS;
        // One implemented type each for the default and the source interface, whichever are set.
        attr->cImplTypes = static_cast<uint16_t>(implTypes().size());
        attr->wTypeFlags = d_.typeFlags;
        // The major version is always 1; no minor version is set.
        attr->wMajorVerNum = 1;
        return handOut(std::move(attr), out);
    }
    // A class lists no functions, variables or names.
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
    // Names and calls belong to the implemented interfaces, not to the class.
    HRESULT GetIDsOfNames(const OLECHAR* const*, uint32_t, MEMBERID*) override { return DISP_E_UNKNOWNNAME; }
    HRESULT Invoke(void*, MEMBERID, uint16_t, DISPPARAMS*, VARIANT*, EXCEPINFO*, uint32_t*) override {
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, uint32_t* helpContext, BSTR* helpFile) override {
        // Only the class itself is documented.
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
    // The default interface comes first, then the source. An unset one is skipped, so a class with
    // only a source interface lists it at index 0.
    std::vector<const InterfaceDesc*> implTypes() const {
        std::vector<const InterfaceDesc*> types;
        if (d_.defaultInterface) types.push_back(d_.defaultInterface);
        if (d_.sourceInterface) types.push_back(d_.sourceInterface);
        return types;
    }

    const CoclassDesc& d_;
};

}  // namespace

// Gives the first own member whose declared slot is missing or differs from its position after the
// inherited functions, or -1 when all match. Example: with 7 inherited functions, member 2 must
// report slot 9.
int firstMisplacedMember(const InterfaceDesc& desc) {
    const size_t inherited = inheritedFunctions(desc).size();
    for (size_t i = 0; i < desc.members.size(); ++i) {
        const MemberDesc& m = desc.members[i];
        if (!m.vtableSlot || m.vtableSlot() != static_cast<int>(inherited + i)) return static_cast<int>(i);
    }
    return -1;
}

ComPtr<ITypeInfo> makeTypeInfo(const InterfaceDesc& desc) {
    // A v-table-only interface shows as itself; any other shows its dispatch view.
    return InterfaceTypeInfo::create(desc, desc.vtableOnly() ? View::VTable : View::Dispatch);
}

ComPtr<ITypeInfo> makeTypeInfo(const CoclassDesc& desc) { return CoclassTypeInfo::create(desc); }

// The first set field decides: typeDef, then iface, then coclass. A reference with none gives
// null.
ComPtr<ITypeInfo> makeTypeInfo(const TypeRef& type) {
    if (type.typeDef) return makeTypeInfo(*type.typeDef);
    if (type.iface) return makeTypeInfo(*type.iface);
    if (type.coclass) return makeTypeInfo(*type.coclass);
    return nullptr;
}

}  // namespace com
